// libFuzzer target over what a network line takes from outside: the telnet stream a server
// sends (protocol::telnet::Decoder) and the URL a user names (session::parseNetworkUrl).
//
// Input: one byte (bit 7 set: the rest is a URL; else its low bits and the next byte place a
// cut), then the bytes. Checked after each input:
//   - telnet: fed whole, cut in two at any place and byte by byte, the decoder gives the same
//     data, answers, acknowledgements and option state; no more data than bytes came; answers
//     are whole IAC DO/DONT/WILL/WONT triples, never more than one per option command received;
//     any bytes escaped come back as they were, with nothing to answer;
//   - URL: refused, or accepted as a URL whose text parses to the same host, port and kind.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Invariant.h"
#include "protocol/Telnet.h"
#include "session/NetworkUrl.h"

namespace {

namespace telnet = orven::protocol::telnet;

struct Run {
  telnet::Decoder::Output out;
  telnet::ComPortState state;
};

Run decode(std::span<const std::uint8_t> bytes, std::size_t cut, bool oneByOne) {
  telnet::Decoder decoder;
  Run run;
  if (oneByOne) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      decoder.feed(bytes.subspan(i, 1), run.out);
    }
  } else {
    decoder.feed(bytes.first(cut), run.out);
    decoder.feed(bytes.subspan(cut), run.out);
  }
  run.state = decoder.comPortState();
  return run;
}

bool same(const Run& a, const Run& b) {
  if (a.out.data != b.out.data || a.out.answers != b.out.answers || a.state != b.state ||
      a.out.replies.size() != b.out.replies.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.out.replies.size(); ++i) {
    if (a.out.replies[i].command != b.out.replies[i].command ||
        a.out.replies[i].value != b.out.replies[i].value) {
      return false;
    }
  }
  return true;
}

void checkTelnet(std::span<const std::uint8_t> bytes, std::size_t cut) {
  const Run whole = decode(bytes, bytes.size(), false);
  if (!same(whole, decode(bytes, cut, false))) {
    violated("telnet: a cut changed what was decoded", std::to_string(cut));
  }
  if (!same(whole, decode(bytes, 0, true))) {
    violated("telnet: byte by byte changed what was decoded");
  }
  if (whole.out.data.size() > bytes.size()) {
    violated("telnet: more data than bytes");
  }
  if (whole.out.answers.size() % 3 != 0) {
    violated("telnet: an answer cut short");
  }
  std::size_t commands = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    commands += bytes[i] == telnet::kIac && bytes[i + 1] >= telnet::kWill ? 1 : 0;
  }
  for (std::size_t i = 0; i < whole.out.answers.size(); i += 3) {
    if (whole.out.answers[i] != telnet::kIac || whole.out.answers[i + 1] < telnet::kWill) {
      violated("telnet: an answer that is no negotiation");
    }
  }
  if (whole.out.answers.size() / 3 > commands) {
    violated("telnet: more answers than option commands");
  }
  const std::vector<std::uint8_t> escaped = telnet::escapeData(bytes);
  const Run back = decode(escaped, escaped.size() / 2, false);
  if (back.out.data != std::vector<std::uint8_t>(bytes.begin(), bytes.end()) ||
      !back.out.answers.empty() || !back.out.replies.empty()) {
    violated("telnet: escaped data did not come back as it was");
  }
}

void checkUrl(std::string_view text) {
  const std::variant<orven::session::NetworkUrl, std::string> parsed =
      orven::session::parseNetworkUrl(text);
  const auto* url = std::get_if<orven::session::NetworkUrl>(&parsed);
  if (url == nullptr) {
    if (std::get<std::string>(parsed).empty()) {
      violated("url: refused without a reason");
    }
    return;
  }
  const std::string again = orven::session::networkUrlText(*url);
  const auto reparsed = orven::session::parseNetworkUrl(again);
  const auto* same = std::get_if<orven::session::NetworkUrl>(&reparsed);
  if (same == nullptr || same->host != url->host || same->port != url->port ||
      same->kind != url->kind || url->port == 0 || url->host.empty()) {
    violated("url: its text does not name the same port", again);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const std::span<const std::uint8_t> rest(data + 2, size - 2);
  if ((data[0] & 0x80) != 0) {
    checkUrl(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  const std::size_t cut = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (rest.size() + 1);
  checkTelnet(rest, cut);
  return 0;
}
