// libFuzzer target: the Modbus TCP framing of the gateway. The input is a connection's bytes;
// its first byte says where they are cut into the pieces the framer is given. Checked: every
// request handed out is the input's next bytes as they were sent (the frame written again
// equals them), none is longer than the protocol allows, a malformed header hands out nothing
// more, and decoding each request never reads past it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Invariant.h"
#include "protocol/Mbap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t cut = 1 + data[0] % 16;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  orven::protocol::MbapFramer framer;
  std::size_t consumed = 0;
  for (std::size_t at = 0; at < stream.size(); at += cut) {
    framer.add(stream.subspan(at, std::min(cut, stream.size() - at)));
    while (const auto frame = framer.next()) {
      if (frame->pdu.empty() || frame->pdu.size() > 253) {
        violated("a request's PDU is empty or too long");
      }
      const std::vector<std::uint8_t> again =
          orven::protocol::mbapFrame(frame->transaction, frame->unit, frame->pdu);
      if (consumed + again.size() > stream.size() ||
          !std::equal(again.begin(), again.end(), stream.begin() + consumed)) {
        violated("a request is not the bytes that were sent");
      }
      consumed += again.size();
      const auto decoded = orven::protocol::decodeRegisterRequest(frame->pdu);
      if (decoded.request.has_value() == (decoded.exception != 0)) {
        violated("a request both decoded and refused, or neither");
      }
    }
    if (framer.malformed() && framer.next()) {
      violated("a request after a malformed header");
    }
  }
  if (!framer.malformed() && consumed + framer.pending() != stream.size()) {
    violated("bytes lost between requests");
  }
  return 0;
}
