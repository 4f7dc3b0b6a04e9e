#include "commands/autostart.hpp"
#include "commands/context_menu.hpp"
#include "commands/dispatch.hpp"
#include "commands/window_commands.hpp"

namespace shell {

const std::map<std::string, CommandBody, std::less<>>& command_bodies() {
  static const std::map<std::string, CommandBody, std::less<>> bodies = {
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
