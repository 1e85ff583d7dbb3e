#pragma once
// A network port as the user names it: socket://HOST:PORT (RTU frames as they are, over TCP) or
// rfc2217://HOST:PORT (telnet with the COM-PORT-OPTION). HOST is a name, an IPv4 address or an
// IPv6 address in brackets ([::1]:4001). Pure.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace orven::session {

enum class NetworkKind { Raw, Rfc2217 };

struct NetworkUrl {
  NetworkKind kind = NetworkKind::Raw;
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = 0;
};

// Whether `port` is meant as a network port: it has a scheme ("socket://", "rfc2217://" or
// any other "xyz://", which parseNetworkUrl() then refuses).
bool isNetworkPort(std::string_view port);

// The URL, or why it is refused, without the URL ("user info ... is not accepted ..."):
// an unknown scheme, no host, no or a bad port, user info, a path, a query or a fragment.
std::variant<NetworkUrl, std::string> parseNetworkUrl(std::string_view url);

// "socket://shed-pi:4001", "rfc2217://[::1]:4001".
std::string networkUrlText(const NetworkUrl& url);
// "shed-pi port 4001", "[::1] port 4001": the far end as the connect failures name it.
std::string hostPortText(const NetworkUrl& url);

}  // namespace orven::session
