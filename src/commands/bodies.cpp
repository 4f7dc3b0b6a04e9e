#include "commands/dispatch.hpp"
#include "commands/window_commands.hpp"

namespace shell {

const std::map<std::string, CommandBody, std::less<>>& command_bodies() {
  static const std::map<std::string, CommandBody, std::less<>> bodies = {
      {"qv_print", qv_print},
      {"qv_save_pdf", qv_save_pdf},
      {"qv_set_badge", qv_set_badge},
      {"qv_zoom_in", qv_zoom_in},
      {"qv_zoom_out", qv_zoom_out},
      {"qv_zoom_reset", qv_zoom_reset},
  };
  return bodies;
}

}  // namespace shell
