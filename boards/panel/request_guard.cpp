// SPDX-License-Identifier: MIT
#include "boards/panel/request_guard.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <charconv>
#include <cstdint>

namespace board_panel {

// Decides what the server may listen on and which requests it answers. An address is split at its
// last colon, so "[::1]:9000" gives "::1" and 9000, and inet_pton then takes numeric addresses
// only, which refuses "localhost:80". The guard is built from that address with its bound port and
// a random token, and compares whole strings from then on.
std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) return std::nullopt;
  ListenAddress address;
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  if (error != std::errc() || end != port.data() + port.size() || address.port < 0 ||
      address.port > 65535)
    return std::nullopt;
  // The size test also keeps front() and back() off an empty host, as in ":80".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    address.ipv6 = true;
    host = host.substr(1, host.size() - 2);
  }
  address.host = std::string(host);
  if (address.ipv6) {
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, address.host.c_str(), &parsed) != 1) return std::nullopt;
    address.loopback = IN6_IS_ADDR_LOOPBACK(&parsed);
    address.wildcard = IN6_IS_ADDR_UNSPECIFIED(&parsed);
  } else {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.host.c_str(), &parsed) != 1) return std::nullopt;
    address.loopback = (ntohl(parsed.s_addr) >> 24) == 127;
    address.wildcard = parsed.s_addr == INADDR_ANY;
  }
  return address;
}

std::string make_token() {
  unsigned char bytes[16];
  // A short read counts as failure, and start() refuses to run on the empty token.
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    // High half first: byte 0xa7 becomes "a7".
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

RequestGuard::RequestGuard(const ListenAddress& address, std::string token)
    : token_(std::move(token)) {
  const std::string port = ":" + std::to_string(address.port);
  // Must stay the first entry, as panel_url() uses front(). IPv6 gets its brackets back:
  // "[::1]:80".
  hosts_.push_back((address.ipv6 ? "[" + address.host + "]" : address.host) + port);
  // localhost is the machine's own name, never one a foreign site can point elsewhere.
  if (address.loopback) hosts_.push_back("localhost" + port);
}

std::string RequestGuard::panel_url() const {
  return "http://" + hosts_.front() + "/?token=" + token_;
}

bool RequestGuard::token_matches(std::string_view given) const {
  // An empty token_ matches nothing, not even an empty guess.
  if (token_.empty() || given.size() != token_.size()) return false;
  // Every byte compared, so that the time taken tells nothing of how much of a guess was right.
  unsigned char difference = 0;
  // A differing byte leaves bits set for good: 'a' ^ 'b' is 3.
  for (std::size_t i = 0; i < token_.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ token_[i]);
  return difference == 0;
}

bool RequestGuard::host_allowed(std::string_view host) const {
  for (const std::string& allowed : hosts_)
    if (host == allowed) return true;
  return false;
}

bool RequestGuard::origin_allowed(std::optional<std::string_view> origin) const {
  // A client that is no browser sends none; the token stands for it.
  if (!origin) return true;
  constexpr std::string_view kScheme = "http://";
  // The second substr runs only after the scheme matched, so its start is never past the end;
  // "null" stops at the first test.
  return origin->substr(0, kScheme.size()) == kScheme &&
         host_allowed(origin->substr(kScheme.size()));
}

}  // namespace board_panel
