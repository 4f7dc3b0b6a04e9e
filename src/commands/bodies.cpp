#include "commands/dispatch.hpp"

namespace shell {

const std::map<std::string, CommandBody, std::less<>>& command_bodies() {
  static const std::map<std::string, CommandBody, std::less<>> bodies = {};
  return bodies;
}

}  // namespace shell
