#include "commands/autostart.hpp"
#include "commands/context_menu.hpp"
#include "commands/dispatch.hpp"

namespace shell {

const std::map<std::string, CommandBody, std::less<>>& command_bodies() {
  static const std::map<std::string, CommandBody, std::less<>> bodies = {
      {"qv_get_autostart", qv_get_autostart},
      {"qv_set_autostart", qv_set_autostart},
      {"qv_show_context_menu", qv_show_context_menu},
  };
  return bodies;
}

}  // namespace shell
