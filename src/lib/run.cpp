#include "lib/run.hpp"

#include "lib/panic_log.hpp"
#include "platform/app.hpp"
#include "platform/fatal.hpp"
#include "platform/gtk/default_builder.hpp"

namespace shell {

void run() {
  install_panic_hook();
  platform::Builder builder = platform::default_builder();
  assemble(builder);
  platform::AppContext context = build_context_with_large_stack();
  auto app = builder.build(std::move(context));
  if (!app) platform::panic("error while running Kelvara E-Invoice desktop shell: " + app.message());
  app->run();
}

}  // namespace shell
