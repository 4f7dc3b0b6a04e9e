/*
 * Builds test applications on the in-memory backend with a manual runtime, starting from a small
 * fixed context whose gate admits every call.
 */
#include "support/memory_app.hpp"

namespace test {

platform::AppContext minimal_context() {
  platform::AppContext context;
  context.config.product_name = "Test";
  context.config.version = "1.0.0";
  context.config.identifier = "test.kelvara.unit";
  context.identity.name = "Test";
  context.identity.version = *platform::SemVer::parse("1.0.0");
  context.access = std::make_shared<AdmitAll>();
  return context;
}

MemoryApp make_memory_app(platform::AppContext context, const std::function<void(platform::Builder&)>& configure) {
  MemoryApp out;
  auto backend = std::make_unique<platform::memory::MemoryBackend>();
  // The raw pointer is kept before the builder takes ownership, so tests can still drive the
  // backend.
  out.backend = backend.get();
  platform::Builder builder(std::move(backend));
  builder.runtime(out.runtime).process({"/usr/bin/test-program"}, "/tmp");
  if (configure) configure(builder);
  auto app = builder.build(std::move(context));
  // A failed build throws with the builder's message instead of returning a half-made app.
  if (!app) throw std::runtime_error("build failed: " + app.message());
  out.app.emplace(std::move(*app));
  return out;
}

}  // namespace test
