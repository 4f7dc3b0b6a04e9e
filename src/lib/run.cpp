#include "lib/run.hpp"

#include "config/build_config.hpp"
#include "lib/panic_log.hpp"
#include "platform/core/app.hpp"
#include "platform/os/fatal.hpp"
#include "platform/gtk/default_builder.hpp"

namespace shell {
namespace {

// A build of the test configuration accepts the local stand-in's certificate
// for the stand-in's host names; a production build has none of either.
void trust_test_certificates(platform::Builder& builder) {
  if (config::TEST_LEAF_CERT_PATH.empty()) return;
  std::string_view hosts = config::TEST_TLS_HOSTS;
  while (!hosts.empty()) {
    auto end = hosts.find(';');
    std::string_view host = hosts.substr(0, end);
    if (!host.empty()) builder.trust_certificate(std::string(host), std::string(config::TEST_LEAF_CERT_PATH));
    hosts = end == std::string_view::npos ? std::string_view{} : hosts.substr(end + 1);
  }
}

}  // namespace

void run() {
  install_panic_hook();
  platform::Builder builder = platform::default_builder();
  assemble(builder);
  trust_test_certificates(builder);
  platform::AppContext context = build_context_with_large_stack();
  auto app = builder.build(std::move(context));
  if (!app) platform::panic("error while running Kelvara E-Invoice desktop shell: " + app.message());
  app->run();
}

}  // namespace shell
