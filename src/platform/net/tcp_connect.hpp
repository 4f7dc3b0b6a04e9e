// TCP connection attempts bounded by one deadline over the name lookup and
// every address tried. The blocking lookup runs on the run time's lookup
// thread, started at the first lookup and kept for the next ones (a thread
// made for each lookup paid its start, its allocator cache and the resolver's
// configuration every time); when the deadline passes first the attempt ends
// at once and the lookup's answer is dropped whenever it comes. At most one
// lookup runs at a time: with a name server that never answers, each attempt
// would otherwise leave one more lookup waiting on it.
#pragma once

#include "platform/base/result.hpp"
#include "platform/net/runtime.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using TcpEndpoints = std::vector<asio::ip::tcp::endpoint>;

using NameLookup = NameLookupFn;

// getaddrinfo for TCP over IPv4 and IPv6.
Result<TcpEndpoints> system_name_lookup(const std::string& host, std::uint16_t port);

// "host:port", "192.0.2.1:port" or "[2001:db8::1]:port". A literal address
// needs no lookup.
struct SocketTarget {
  std::string host;
  std::uint16_t port = 0;
  std::optional<asio::ip::tcp::endpoint> literal;
};
Result<SocketTarget> parse_socket_target(std::string_view address);

// Opens a connection to the address, trying the lookup's addresses in order
// until one accepts, and closes it at once; nothing is sent or read. An error
// when the lookup fails or gives no address, when no address accepts, or when
// the deadline comes first. An attempt that needs a lookup while the
// previous one is still running starts none and fails at its deadline.
Task<Result<void>> connect_tcp(asio::any_io_executor executor, std::string address, Instant deadline,
                               NameLookup lookup, std::shared_ptr<RuntimeLease> lease);

}  // namespace platform
