// A program on the in-memory backend with the single-instance plug-in. As
// the running instance it prints "ready", then one JSON line
// {"args": [...], "cwd": "..."} per hand-over it receives, and ends with
// exit code 0 after HANDOVERS_EXPECTED of them (default 1). A later launch
// hands over and ends while the application is built.
// INSTANCE_IDENTIFIER sets the application identifier.
#include "platform/core/app.hpp"
#include "platform/memory/memory_backend.hpp"
#include "platform/plugins/single_instance.hpp"

#include <cstdio>
#include <cstdlib>

int main() {
  const char* expected_text = std::getenv("HANDOVERS_EXPECTED");
  const int expected = expected_text != nullptr ? std::atoi(expected_text) : 1;
  const char* identifier = std::getenv("INSTANCE_IDENTIFIER");

  platform::AppContext context;
  context.config.product_name = "Single instance test";
  context.config.identifier = identifier != nullptr ? identifier : "test.kelvara.single-instance";

  int received = 0;
  platform::Builder builder(std::make_unique<platform::memory::MemoryBackend>());
  builder.plugin(std::make_unique<platform::plugins::SingleInstancePlugin>(
      [&received, expected](const platform::AppHandle& app, std::vector<std::string> args, std::string cwd) {
        std::printf("%s\n", platform::write_json({{"args", args}, {"cwd", cwd}}).c_str());
        std::fflush(stdout);
        if (++received == expected) app.exit(0);
      }));
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "build failed: %s\n", app.message().c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app->run_return();
}
