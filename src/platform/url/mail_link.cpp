/*
 * Filters mailto: URLs so that only header fields named in STANDARD_MAIL_FIELDS survive.
 * with_standard_mail_fields checks the scheme with is_mail_link, cuts the fragment and splits the
 * query on "&". It keeps each field whose name, percent-decoded and lower-cased by field_name, is
 * in that list.
 */
#include "platform/url/mail_link.hpp"

#include <algorithm>
#include <optional>

namespace platform {
namespace {

constexpr std::string_view MAILTO = "mailto:";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

// The field name percent-decoded and in lower case.
std::string field_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Only a "%" followed by two hex digits is decoded, so "%61ttach" reads as "attach"; any other
    // "%" stays as text.
    if (name[i] == '%' && i + 2 < name.size()) {
      const auto high = hex_digit(name[i + 1]);
      const auto low = hex_digit(name[i + 2]);
      if (high && low) {
        out += ascii_lower(static_cast<char>(*high * 16 + *low));
        i += 2;
        continue;
      }
    }
    out += ascii_lower(name[i]);
  }
  return out;
}

bool is_standard_field(std::string_view field) {
  // The name is everything before the first "="; a field with no "=" is all name, so a bare "cc"
  // still counts.
  const std::string name = field_name(field.substr(0, field.find('=')));
  return std::find(STANDARD_MAIL_FIELDS.begin(), STANDARD_MAIL_FIELDS.end(), name) != STANDARD_MAIL_FIELDS.end();
}

}  // namespace

bool is_mail_link(std::string_view url) {
  return url.size() >= MAILTO.size() &&
         std::equal(MAILTO.begin(), MAILTO.end(), url.begin(), [](char a, char b) { return a == ascii_lower(b); });
}

std::string with_standard_mail_fields(std::string_view url) {
  if (!is_mail_link(url)) return std::string(url);
  url = url.substr(0, url.find('#'));
  const auto query = url.find('?');
  std::string out(url.substr(0, query));
  if (query == std::string_view::npos) return out;
  std::string_view fields = url.substr(query + 1);
  // The first kept field takes "?" and later ones "&", e.g. "mailto:a@b?attach=x&&Subject=hi#f"
  // gives "mailto:a@b?Subject=hi"; when nothing is kept, no "?" is written.
  char separator = '?';
  while (true) {
    const auto end = fields.find('&');
    const std::string_view field = fields.substr(0, end);
    if (!field.empty() && is_standard_field(field)) {
      out += separator;
      out += field;
      separator = '&';
    }
    if (end == std::string_view::npos) break;
    fields.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace platform
