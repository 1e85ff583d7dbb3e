/*
 * Splits a network URL into kind, host and port, and turns the parts back into text. Parsing
 * yields either a complete URL or the reason for refusing it, with no partial result. The host is
 * stored without brackets, and both text functions put them back through one helper, so the
 * written URL parses to the same parts again.
 */
#include "session/NetworkUrl.h"

#include <cctype>

#include "text/Conversions.h"

namespace orven::session {

namespace {

constexpr std::string_view kForm = "socket://HOST:PORT or rfc2217://HOST:PORT";

// Only `text` is lowered, so `prefix` must be given in lower case. The cast is needed because
// std::tolower is undefined for negative char values.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
      return false;
    }
  }
  return true;
}

// Returning a std::string selects the error alternative of parseNetworkUrl's variant.
std::string refused(std::string_view why) {
  return std::string(why);
}

// A colon is not accepted, so a parsed host that contains one can only have come from brackets.
// appendHost relies on this.
bool hostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// The host as a URL writes it: an IPv6 address in brackets.
void appendHost(std::string& text, const NetworkUrl& url) {
  if (url.host.find(':') != std::string::npos) {
    text += '[';
    text += url.host;
    text += ']';
  } else {
    text += url.host;
  }
}

}  // namespace

bool isNetworkPort(std::string_view port) {
  const std::size_t scheme = port.find("://");
  if (scheme == std::string_view::npos || scheme == 0) {
    return false;
  }
  for (const char c : port.substr(0, scheme)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

std::variant<NetworkUrl, std::string> parseNetworkUrl(std::string_view url) {
  NetworkUrl parsed;
  std::string_view rest;
  if (startsWithNoCase(url, "socket://")) {
    parsed.kind = NetworkKind::Raw;
    rest = url.substr(9);
  } else if (startsWithNoCase(url, "rfc2217://")) {
    parsed.kind = NetworkKind::Rfc2217;
    rest = url.substr(10);
  } else {
    return refused(std::string("not a kind of port the tool knows; a network port is ") +
                   std::string(kForm));
  }
  // Tested before the host and port, so that "name:word@pi:4001" gets this reason and not one
  // about its colons. The text before '@' is not repeated in the message.
  if (rest.find('@') != std::string_view::npos) {
    return refused("user info (a name before '@') is not accepted; a network port is " +
                   std::string(kForm));
  }
  const std::size_t tail = rest.find_first_of("/?#");
  if (tail != std::string_view::npos) {
    return refused("a path, query or fragment after HOST:PORT is not accepted");
  }
  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      return refused("the IPv6 address has no closing ']'");
    }
    host = rest.substr(1, close - 1);
    if (host.empty() ||
        host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
        host.find(':') == std::string_view::npos) {
      return refused("there is no IPv6 address between the brackets");
    }
    const std::string_view after = rest.substr(close + 1);
    if (after.empty() || after.front() != ':') {
      return refused("no port: a network port is " + std::string(kForm));
    }
    port = after.substr(1);
  } else {
    // The last colon splits off the port, so "::1:4001" gives the host "::1", whose own colons
    // then lead to the hint about brackets.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
      return refused("no port: a network port is " + std::string(kForm));
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) {
      return refused("an IPv6 address is written in brackets: [::1]:4001");
    }
    if (host.empty()) {
      return refused("no host: a network port is " + std::string(kForm));
    }
    for (const char c : host) {
      if (!hostNameChar(c)) {
        return refused("the host is not a name or an address");
      }
    }
  }
  // At most five digits keep the sum below at 99999, far from overflowing. Signs and spaces are
  // refused; leading zeros are allowed, so "00080" is 80.
  if (port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string_view::npos) {
    return refused("the port must be a number from 1 to 65535");
  }
  int number = 0;
  for (const char digit : port) {
    number = number * 10 + (digit - '0');
  }
  // Refuses 0 and 65536 to 99999, so the cast to 16 bits below loses nothing.
  if (number < 1 || number > 65535) {
    return refused("the port must be a number from 1 to 65535");
  }
  parsed.host = std::string(host);
  parsed.port = static_cast<std::uint16_t>(number);
  return parsed;
}

// For sentences, not for parsing: "[::1] port 4001".
std::string hostPortText(const NetworkUrl& url) {
  std::string text;
  appendHost(text, url);
  text += " port ";
  text += text::integerToText(url.port);
  return text;
}

// Scheme and port come out in one spelling, but the host keeps its upper and lower case.
// NetworkLine compares this text to recognise a URL it has tried before.
std::string networkUrlText(const NetworkUrl& url) {
  std::string text = url.kind == NetworkKind::Raw ? "socket://" : "rfc2217://";
  appendHost(text, url);
  text += ':';
  text += text::integerToText(url.port);
  return text;
}

}  // namespace orven::session
