#pragma once
// Modbus TCP framing: the MBAP header (transaction id, protocol id 0, length, unit id) before
// each PDU, as pure functions over bytes. `MbapFramer` takes a connection's bytes as they come
// and hands out whole requests in order; a header that can never start a valid request
// (another protocol id, a length of less than 2 or more than kMaxMbapLength) is malformed, and
// the connection that sent it cannot be read further.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orven::protocol {

inline constexpr std::size_t kMbapHeaderLength = 7;
// The length field counts the unit id and the PDU, whose longest is 253 bytes.
inline constexpr std::size_t kMaxMbapLength = 254;

// Modbus exception codes the gateway answers with.
inline constexpr std::uint8_t kExceptionIllegalFunction = 0x01;
inline constexpr std::uint8_t kExceptionIllegalAddress = 0x02;
inline constexpr std::uint8_t kExceptionIllegalValue = 0x03;
inline constexpr std::uint8_t kExceptionDeviceFailure = 0x04;
inline constexpr std::uint8_t kExceptionBusy = 0x06;
inline constexpr std::uint8_t kExceptionTargetFailed = 0x0B;

struct MbapFrame {
  std::uint16_t transaction = 0;
  std::uint8_t unit = 0;
  std::vector<std::uint8_t> pdu;  // function code first; at least one byte
};

class MbapFramer {
 public:
  // Takes `bytes` as they came. After a malformed header nothing more is taken.
  void add(std::span<const std::uint8_t> bytes);
  // The next whole request, in order of arrival.
  std::optional<MbapFrame> next();
  bool malformed() const { return m_malformed; }
  // Bytes of a request begun but not yet whole.
  std::size_t pending() const { return m_buffer.size() - m_start; }

 private:
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_start = 0;  // where the next request starts in m_buffer
  bool m_malformed = false;
};

// The header and PDU of a reply to `transaction` from `unit`.
std::vector<std::uint8_t> mbapFrame(std::uint16_t transaction, std::uint8_t unit,
                                    std::span<const std::uint8_t> pdu);

// A request as the gateway reads it: function 03 (start, count) or 06 (register, value).
struct RegisterRequest {
  std::uint8_t function = 0;
  std::uint16_t address = 0;  // the first register, or the one written
  std::uint16_t value = 0;    // the count (03) or the value (06)
};

// The request in `pdu`, or the exception code it is answered with: 01 for a function other
// than 03 and 06, 03 for a PDU of the wrong length or a count outside 1..125.
struct DecodedRequest {
  std::optional<RegisterRequest> request;
  std::uint8_t exception = 0;
};
DecodedRequest decodeRegisterRequest(std::span<const std::uint8_t> pdu);

std::vector<std::uint8_t> exceptionPdu(std::uint8_t function, std::uint8_t code);
// 03 byte-count values (big-endian).
std::vector<std::uint8_t> readRegistersPdu(std::span<const std::uint16_t> values);
// 06 register value: the echo of a write.
std::vector<std::uint8_t> writeSinglePdu(std::uint16_t reg, std::uint16_t value);

}  // namespace orven::protocol
