/*
 * Builds the text of an XDG autostart desktop entry, derives a file name for it, and reads back
 * whether an entry is enabled. The Exec line joins quote_exec_argument results for the program and
 * each argument, and the Name comes from string_value. A control character in any of them fails
 * the whole entry. autostart_entry_enabled does not depend on the writer, so it also reads entries
 * edited by hand.
 */
#include "platform/plugins/autostart_entry.hpp"

namespace platform::plugins {
namespace {

// Control bytes are 0x00–0x1F and DEL; because of the unsigned cast, bytes from 0x80 up, as in
// UTF-8, pass through.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// A string or locale-string value: backslash and control characters escaped.
Result<std::string> string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A plain string value needs only the backslash escaped; a newline would end the key, so it is
    // refused below rather than escaped.
    if (c == '\\') {
      out += "\\\\";
    } else if (is_control(c)) {
      return make_error("the login entry's name holds a control character");
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  // An all-blank line trims to an empty view, which the caller skips.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

Result<std::string> quote_exec_argument(std::string_view argument) {
  // Example: the argument a"b$ becomes "a\\"b\\$". The quote and the dollar each get a backslash,
  // which the string-value layer then doubles.
  std::string quoted = "\"";
  for (char c : argument) {
    if (is_control(c)) return make_error("a path or argument of the login entry holds a control character");
    switch (c) {
      // Escaped inside the quotes with a backslash, which the string value
      // then escapes once more.
      case '"': quoted += "\\\\\""; break;
      case '`': quoted += "\\\\`"; break;
      case '$': quoted += "\\\\$"; break;
      case '\\': quoted += "\\\\\\\\"; break;
      // Not a field code.
      case '%': quoted += "%%"; break;
      default: quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

Result<std::string> autostart_entry_text(std::string_view name, std::string_view program,
                                         const std::vector<std::string>& args) {
  auto exec = quote_exec_argument(program);
  // The first failing part aborts the whole entry, so an Exec line is never written with an
  // argument missing.
  if (!exec) return exec.error();
  std::string command = *exec;
  for (const auto& arg : args) {
    auto quoted = quote_exec_argument(arg);
    if (!quoted) return quoted.error();
    command += ' ' + *quoted;
  }
  auto shown = string_value(name);
  if (!shown) return shown.error();
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" + *shown + "\n"
         "Exec=" + command + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string autostart_file_name(std::string_view name) {
  std::string file;
  for (char c : name) {
    // Each byte is tested alone, so a two-byte UTF-8 letter becomes "--"; "My App" gives
    // "My-App.desktop".
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    file += kept ? c : '-';
  }
  // The leading "x" keeps the file from starting with a dot: ".cfg" gives "x.cfg.desktop", and ""
  // gives "x.desktop".
  if (file.empty() || file.front() == '.') file.insert(file.begin(), 'x');
  return file + ".desktop";
}

bool autostart_entry_enabled(std::string_view text) {
  bool in_entry = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // A last line without a newline is still read; the view is then empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // A key counts only inside the [Desktop Entry] group; any other group header turns keys off
      // until that group appears again.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_entry || equals == std::string_view::npos) continue;
    // Spaces around the key and value are ignored, so "Hidden = true" also disables the entry; any
    // other value, or no Hidden key, leaves it enabled.
    if (trim(line.substr(0, equals)) == "Hidden" && trim(line.substr(equals + 1)) == "true") return false;
  }
  return true;
}

}  // namespace platform::plugins
