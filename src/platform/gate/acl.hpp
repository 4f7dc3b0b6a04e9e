// The command gate: every command call from every page is judged here before
// anything of the command runs.
#pragma once

#include "platform/base/json.hpp"
#include "platform/url/url.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// What the platform knows of a call, from its own records of the web view and
// of the document that made the call; never from anything the page sent.
struct CallOrigin {
  std::string_view command;
  std::string_view window;
  std::string_view webview;
  const Url& url;
  bool local;  // the document is served by the application's asset protocol
};

// An admitted call: the global scope values of the component that offers it.
struct Admission {
  std::vector<json> allowed_scope;
  std::vector<json> denied_scope;
};

class CommandGate {
 public:
  virtual ~CommandGate() = default;
  // Nothing: the call is refused with "Command {} not allowed by ACL".
  virtual std::optional<Admission> check_command_access(const CallOrigin& origin) const = 0;
};

}  // namespace platform
