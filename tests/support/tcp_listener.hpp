// Plain TCP listeners on loopback addresses for network tests: one that
// accepts, one whose accept queue is full (connection attempts hang), and a
// port where nothing listens (attempts are refused).
#pragma once

#include "platform/os/unique_fd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace test {

class TcpListener {
 public:
  // backlog 0 with fill() gives a listener that never completes a handshake.
  explicit TcpListener(const std::string& address = "127.0.0.1", int backlog = 16, std::uint16_t port = 0)
      : address_(address) {
    fd_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd_) throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = endpoint(address, port);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind failed");
    if (::listen(fd_.get(), backlog) != 0) throw std::runtime_error("listen failed");
    socklen_t length = sizeof addr;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
  }

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_.get(); }
  std::string target() const { return address_ + ":" + std::to_string(port_); }

  // Fills the accept queue with connections nobody accepts.
  void fill(int count = 1) {
    for (int i = 0; i < count; ++i) {
      platform::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in addr = endpoint(address_, port_);
      if (::connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error("fill connect failed");
      }
      fillers_.push_back(std::move(client));
    }
  }

  static sockaddr_in endpoint(const std::string& address, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    return addr;
  }

  // A loopback port where nothing listens.
  static std::uint16_t closed_port() {
    TcpListener gone;
    return gone.port();
  }

 private:
  std::string address_;
  platform::UniqueFd fd_;
  std::uint16_t port_ = 0;
  std::vector<platform::UniqueFd> fillers_;
};

}  // namespace test
