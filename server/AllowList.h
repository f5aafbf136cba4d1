// Which client networks may use the server: a list of CIDR blocks, IPv4 and IPv6.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sockaddr;

namespace commentary {

struct Network {
  bool v6 = false;
  std::array<std::uint8_t, 16> address{};  // IPv4 uses the first 4 bytes
  int prefix = 0;
};

// "10.1.0.0/16", "192.168.1.7" (one host), "fd00::/8", "::1". Host bits beyond the prefix
// are ignored. Nothing on a malformed text.
std::optional<Network> ParseNetwork(const std::string& text);

class AllowList {
 public:
  // Loopback only (127.0.0.0/8 and ::1): the list in force when none is given.
  static AllowList LoopbackOnly();

  void Add(const Network& network) { m_networks.push_back(network); }
  bool Empty() const { return m_networks.empty(); }

  // IPv4 clients reaching an IPv6 socket (::ffff:a.b.c.d) are matched as IPv4.
  bool Allows(const sockaddr* client) const;

 private:
  std::vector<Network> m_networks;
};

}  // namespace commentary
