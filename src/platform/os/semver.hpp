// Semantic versions (major.minor.patch[-pre][+build]).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The defaulted operator== compares every field, build identifiers included, so "1.0.0+a" and
// "1.0.0+b" are unequal.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

}  // namespace platform
