// Which hosts a NO_PROXY list sends direct: names and the names below them,
// addresses and networks, "*" for all; and nothing that merely looks alike.
#include "platform/net/http_proxy.hpp"

#include <gtest/gtest.h>

namespace {

TEST(NoProxy, NamesAddressesAndNetworks) {
  const struct {
    const char* list;
    const char* host;
    bool direct;
  } cases[] = {
      {"example.com", "example.com", true},
      {"example.com", "www.example.com", true},
      {".example.com", "www.example.com", true},
      {".example.com", "example.com", true},
      {"example.com", "notanexample.com", false},
      {"example.com", "example.com.other", false},
      {"EXAMPLE.com", "www.Example.COM", true},
      {"example.com", "example.com.", true},
      {"one.test, two.test", "two.test", true},
      {"one.test,,  ,two.test", "three.test", false},
      {"*", "anything.test", true},
      {"*.example.com", "www.example.com", false},
      {"", "example.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"10.0.0.0/33", "10.0.0.1", false},
      {"10.0.0.0/x", "10.0.0.1", false},
      {"::1", "[::1]", true},
      {"[::1]", "::1", true},
      {"fd00::/8", "fd12::1", true},
      {"fd00::/8", "127.0.0.1", false},
      {"0.0.1", "127.0.0.1", false},  // no suffix matching of addresses
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(platform::no_proxy_names(c.list, c.host), c.direct);
  }
}

}  // namespace
