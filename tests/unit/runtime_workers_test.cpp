// The run time's worker count from the environment: only a whole number in
// range counts; anything else leaves the default.
#include "platform/net/runtime.hpp"

#include <gtest/gtest.h>


namespace {

TEST(WorkerCount, OnlyAWholeNumberInRangeReplacesTheDefault) {
  const unsigned cores = platform::DEFAULT_WORKER_THREADS;
  const struct {
    const char* setting;
    unsigned expected;
  } cases[] = {
      {nullptr, cores}, {"", cores},   {"0", cores},     {"1", 1},         {"3", 3},       {"256", 256},
      {"257", cores},   {"-1", cores}, {" 4", cores},    {"4 ", cores},    {"4x", cores},  {"+4", cores},
      {"0x10", cores},  {"1e2", cores}, {"99999999999999999999", cores},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    EXPECT_EQ(platform::default_worker_count(c.setting), c.expected);
  }
}

}  // namespace
