/*
 * Builds the platform application for in-process end-to-end tests and a gate that records what it
 * decides. ObservedGate forwards each access check to the gate it wraps and appends the call and
 * the outcome to a list under its mutex, so tests can read it with a mark taken from size().
 * make_e2e_app sets up the default builder, puts any wrap_gate around the real gate, then the
 * ObservedGate around that, and builds.
 */
#include "support/e2e_app.hpp"

#include "commands/dispatch.hpp"
#include "config/app_context.hpp"
#include "config/build_config.hpp"
#include "platform/gtk/default_builder.hpp"

#include <stdexcept>

namespace test::e2e {

// The wrapped gate decides outside the lock; only the append is guarded, so checks from several
// threads each add one whole entry.
std::optional<platform::Admission> ObservedGate::check_command_access(const platform::CallOrigin& origin) const {
  auto admission = inner_->check_command_access(origin);
  std::lock_guard lock(mutex_);
  decisions_.push_back(Decision{std::string(origin.command), std::string(origin.window), origin.url.str(),
                                origin.local, admission.has_value()});
  return admission;
}

std::vector<ObservedGate::Decision> ObservedGate::decisions(std::size_t from) const {
  std::lock_guard lock(mutex_);
  // A mark at or past the end yields an empty list instead of an invalid range.
  if (from >= decisions_.size()) return {};
  return {decisions_.begin() + static_cast<std::ptrdiff_t>(from), decisions_.end()};
}

std::size_t ObservedGate::size() const {
  std::lock_guard lock(mutex_);
  return decisions_.size();
}

E2eApp make_e2e_app(E2eAppOptions options) {
  E2eApp out;
  platform::Builder builder = platform::default_builder();
  builder.process({"/usr/bin/kelvara-e2e-test"}, "/tmp");
  builder.invoke_handler(options.invoke_handler
                             ? std::move(options.invoke_handler)
                             : platform::CommandHandler([](const platform::AppHandle& app, platform::CommandCall& call) {
                                 return shell::dispatch_command(app, call);
                               }));
  // The stand-in's leaf certificate for each of its host names.
  std::string_view hosts = config::TEST_TLS_HOSTS;
  // Splits the host list on ';': "a;;b" trusts a and b and skips the empty piece. An empty
  // certificate path trusts no host.
  while (!config::TEST_LEAF_CERT_PATH.empty() && !hosts.empty()) {
    const auto end = hosts.find(';');
    if (auto host = hosts.substr(0, end); !host.empty()) {
      builder.trust_certificate(std::string(host), std::string(config::TEST_LEAF_CERT_PATH));
    }
    hosts = end == std::string_view::npos ? std::string_view{} : hosts.substr(end + 1);
  }
  if (options.configure) options.configure(builder);

  platform::AppContext context = shell::build_app_context();
  if (options.wrap_gate) context.access = options.wrap_gate(context.access);
  if (!options.page_api) context.page_api_scripts.reset();
  if (options.observe_gate) {
    out.gate = std::make_shared<ObservedGate>(context.access);
    context.access = out.gate;
  }
  auto app = builder.build(std::move(context));
  if (!app) throw std::runtime_error("building the application failed: " + app.message());
  out.app.emplace(std::move(*app));
  const platform::AppHandle handle = out.app->handle();
  // Minus one for the handle taken just above, so only the other holders are counted.
  out.idle_holders = handle.core_ptr().use_count() - 1;
  return out;
}

}  // namespace test::e2e
