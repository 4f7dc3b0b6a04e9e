// libFuzzer target: any bytes as a command call's argument payload must give
// either the typed arguments or one of the argument failure texts. A parsed
// payload is copied and written back as the platform does with a call's
// arguments, so a nesting the reader lets through that is deep enough to
// exhaust the stack ends the run.
#include "commands/arguments.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(const platform::Error& error) {
  if (error.message.rfind("invalid args `", 0) != 0) std::abort();
}

template <class R>
void expect_valid(const R& result) {
  if (!result) check(result.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::CommandCall call;
  // The first byte picks the payload kind: JSON text or raw bytes.
  if (data[0] & 1) {
    call.args = std::vector<std::uint8_t>(data + 1, data + size);
  } else {
    auto parsed = platform::parse_json(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!parsed) return 0;
    const platform::json copy = *parsed;
    (void)platform::write_json(copy);
    call.args = copy;
  }
  for (const char* name : {"qv_save_pdf", "qv_set_badge", "qv_set_autostart"}) {
    call.name = name;
    expect_valid(shell::read_save_pdf_args(call));
    expect_valid(shell::read_set_badge_args(call));
    expect_valid(shell::read_set_autostart_args(call));
  }
  return 0;
}
