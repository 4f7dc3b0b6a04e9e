// The hand-over message of a second launch, as the running instance reads it.
#include "platform/plugins/handover.hpp"

#include <gtest/gtest.h>

#include <string>

using platform::plugins::Handover;
using platform::plugins::parse_handover;

TEST(HandoverMessage, OnlyAnArgumentListAndAFolderOfPlainTextsAreRead) {
  const Handover plain{{"/usr/bin/kelvara", "kelvara-einvoice://invoices/7"}, "/home/u"};
  // What a second launch sends reads back as it was.
  const std::string encoded = platform::plugins::encode_handover(plain);
  EXPECT_EQ(parse_handover(encoded.substr(4)), plain);

  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const struct {
    const char* what;
    std::string body;
  } refused[] = {
      {"nesting far deeper than any message", R"({"args":["/usr/bin/kelvara",)" + deep + R"(],"cwd":"/"})"},
      {"nesting beside the members", R"({"args":[],"cwd":"/","x":)" + deep + "}"},
      {"an argument that is no text", R"({"args":["/usr/bin/kelvara",[1]],"cwd":"/"})"},
      {"no folder", R"({"args":[]})"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(parse_handover(c.body).has_value());
  }
}
