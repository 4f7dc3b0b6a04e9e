#include "platform/plugins/handover.hpp"

namespace platform::plugins {

std::string encode_handover_within_cap(const Handover& handover) {
  std::string whole = encode_handover(handover);
  if (whole.size() <= MAX_HANDOVER_BYTES + 4 || handover.args.size() <= 1) return whole;
  // The largest count of leading arguments whose message fits; the size
  // grows with the count, so a binary search finds it.
  const auto with_args = [&](std::size_t count) {
    return encode_handover(Handover{{handover.args.begin(), handover.args.begin() + static_cast<std::ptrdiff_t>(count)},
                                    handover.cwd});
  };
  std::size_t fits = 1;
  std::size_t too_many = handover.args.size();
  while (too_many - fits > 1) {
    const std::size_t middle = fits + (too_many - fits) / 2;
    if (with_args(middle).size() <= MAX_HANDOVER_BYTES + 4) {
      fits = middle;
    } else {
      too_many = middle;
    }
  }
  return with_args(fits);
}

}  // namespace platform::plugins
