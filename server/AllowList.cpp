/*
 * Decides whether a client address falls inside a configured set of networks. ParseNetwork turns
 * text into a Network with its host bits cleared, and Allows picks the raw address bytes out of a
 * sockaddr and tries them against each stored network until one fits. An empty list therefore
 * refuses everyone.
 */
#include "AllowList.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace commentary {

namespace {

bool Matches(const Network& net, const std::uint8_t* address) {
  const int fullBytes = net.prefix / 8;
  if (std::memcmp(net.address.data(), address, static_cast<std::size_t>(fullBytes)) != 0) {
    return false;
  }
  const int restBits = net.prefix % 8;
  // Besides /0 and whole-byte prefixes, this covers /128, where fullBytes is 16 and the lines
  // below would read past the address. For a /20, two bytes are compared whole and the third under
  // mask 0xF0.
  if (restBits == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - restBits));
  return (net.address[fullBytes] & mask) == (address[fullBytes] & mask);
}

void ClearHostBits(Network& net) {
  const int bytes = net.v6 ? 16 : 4;
  for (int i = 0; i < bytes; ++i) {
    // Prefix bits left from this byte on: a /20 gives 20, 12, 4 and -4, so two bytes stay, the
    // third is masked with 0xF0 and the last becomes 0.
    const int bitsHere = net.prefix - i * 8;
    if (bitsHere >= 8) continue;
    net.address[i] &= bitsHere <= 0 ? 0 : static_cast<std::uint8_t>(0xFF << (8 - bitsHere));
  }
}

}  // namespace

std::optional<Network> ParseNetwork(const std::string& text) {
  Network net;
  const std::size_t slash = text.find('/');
  const std::string host = text.substr(0, slash);
  net.v6 = host.find(':') != std::string::npos;
  if (inet_pton(net.v6 ? AF_INET6 : AF_INET, host.c_str(), net.address.data()) != 1) {
    return std::nullopt;
  }
  const int maxPrefix = net.v6 ? 128 : 32;
  net.prefix = maxPrefix;
  if (slash != std::string::npos) {
    const std::string digits = text.substr(slash + 1);
    // At most three plain digits get through, so std::stoi can neither throw nor return a negative
    // number.
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    net.prefix = std::stoi(digits);
    if (net.prefix > maxPrefix) return std::nullopt;
  }
  ClearHostBits(net);
  return net;
}

AllowList AllowList::LoopbackOnly() {
  AllowList list;
  list.Add(*ParseNetwork("127.0.0.0/8"));
  list.Add(*ParseNetwork("::1/128"));
  return list;
}

bool AllowList::Allows(const sockaddr* client) const {
  if (!client) return false;
  bool v6 = false;
  const std::uint8_t* address = nullptr;
  if (client->sa_family == AF_INET) {
    address = reinterpret_cast<const std::uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(client)->sin_addr);
  } else if (client->sa_family == AF_INET6) {
    const auto* in6 = &reinterpret_cast<const sockaddr_in6*>(client)->sin6_addr;
    address = reinterpret_cast<const std::uint8_t*>(in6);
    if (IN6_IS_ADDR_V4MAPPED(in6)) {
      // The IPv4 address is the last 4 of the 16 bytes. v6 stays false, so only IPv4 networks can
      // match it.
      address += 12;
    } else {
      v6 = true;
    }
  } else {
    return false;
  }
  for (const Network& net : m_networks) {
    if (net.v6 == v6 && Matches(net, address)) return true;
  }
  return false;
}

}  // namespace commentary
