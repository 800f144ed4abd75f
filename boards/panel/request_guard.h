// SPDX-License-Identifier: MIT
// What a request to the panel must show before it is served: the token of this run, the Host
// the server listens on (so that a name an attacker's DNS points at the loopback address is
// refused) and, for a request that changes the board, an Origin of the panel itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace board_panel {

// Where the server listens, as --listen gives it ("127.0.0.1:0", "[::1]:8080").
struct ListenAddress {
  std::string host;  // the address as inet_pton takes it, without brackets
  int port = 0;      // 0: a free port, chosen when the server binds
  bool loopback = true;
  bool ipv6 = false;
  bool wildcard = false;  // 0.0.0.0 or ::, every address of the machine
};

// "ADDR:PORT" with ADDR an IPv4 address or a bracketed IPv6 one; nothing when it is not.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

// A fresh token of 32 hex digits from the kernel's random source; empty when there is none.
std::string make_token();

class RequestGuard {
 public:
  // `address` with the port the server is bound to.
  RequestGuard(const ListenAddress& address, std::string token);

  // The URL that opens the panel, token included.
  std::string panel_url() const;

  bool token_matches(std::string_view given) const;
  // The Host header names this server: its address and port (localhost too on loopback).
  bool host_allowed(std::string_view host) const;
  // An Origin header, when a browser sent one, names this server.
  bool origin_allowed(std::optional<std::string_view> origin) const;

 private:
  std::string token_;
  std::vector<std::string> hosts_;  // what Host may say, "127.0.0.1:8080"
};

}  // namespace board_panel
