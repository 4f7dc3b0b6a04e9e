/*
 * Maps each page command name to its body, built once on the first call. dispatch_command admits
 * only names present both here and in program_command_names, so a new command needs an entry in
 * both.
 */
#include "commands/autostart.hpp"
#include "commands/context_menu.hpp"
#include "commands/dispatch.hpp"
#include "commands/window_commands.hpp"

#include "commands/clear_cache.hpp"
#include "commands/open_shortcuts.hpp"
#include "commands/reload_main.hpp"
#include "commands/request_exit.hpp"
#include "commands/take_pending_deep_link.hpp"

namespace shell {

const std::map<std::string, CommandBody, std::less<>>& command_bodies() {
  // Functions returning a task, such as qv_save_pdf, become WaitingBody; those returning a result
  // directly, such as qv_print, become ImmediateBody.
  static const std::map<std::string, CommandBody, std::less<>> bodies = {
      {"qv_reload_main", qv_reload_main},
      {"qv_clear_cache", qv_clear_cache},
      {"qv_open_shortcuts", qv_open_shortcuts},
      {"qv_take_pending_deep_link", qv_take_pending_deep_link},
      {"qv_request_exit", qv_request_exit},
      {"qv_get_autostart", qv_get_autostart},
      {"qv_print", qv_print},
      {"qv_save_pdf", qv_save_pdf},
      {"qv_set_autostart", qv_set_autostart},
      {"qv_set_badge", qv_set_badge},
      {"qv_show_context_menu", qv_show_context_menu},
      {"qv_zoom_in", qv_zoom_in},
      {"qv_zoom_out", qv_zoom_out},
      {"qv_zoom_reset", qv_zoom_reset},
  };
  return bodies;
}

}  // namespace shell
