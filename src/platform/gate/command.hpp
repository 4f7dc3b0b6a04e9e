// One command call from a page, as the platform hands it over.
#pragma once

#include "platform/base/json.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// The arguments of a call: JSON, or a raw byte payload.
using CommandArgs = std::variant<json, std::vector<std::uint8_t>>;

// The answer channel of one call: the first answer wins, later ones are
// dropped; a call dropped without an answer is rejected.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::shared_ptr<struct ResponderState> state) : state_(std::move(state)) {}
  // Resolves the page's promise with this JSON value.
  void resolve(const json& value) const;
  // Rejects the page's promise with this text.
  void reject(const std::string& text) const;
  bool answered() const;

 private:
  std::shared_ptr<struct ResponderState> state_;
};

struct CommandCall {
  std::string name;
  CommandArgs args;
  std::string window;   // label of the calling window
  std::string webview;  // label of the calling web view (the same as the window's)
  Responder responder;
};

}  // namespace platform
