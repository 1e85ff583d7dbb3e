#include "protocol/Mbap.h"

#include "protocol/Requests.h"

namespace orven::protocol {

namespace {

std::uint16_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void append16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// The requests handed out are dropped from the front of the buffer once they take this much.
constexpr std::size_t kCompactAt = 4096;

}  // namespace

void MbapFramer::add(std::span<const std::uint8_t> bytes) {
  if (m_malformed) {
    return;
  }
  if (m_start >= kCompactAt) {
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start));
    m_start = 0;
  }
  m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

std::optional<MbapFrame> MbapFramer::next() {
  if (m_malformed) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> rest = std::span(m_buffer).subspan(m_start);
  // The protocol id and the length are known after six bytes: a header that lies is refused
  // before the rest of it comes.
  if (rest.size() >= 4 && bigEndian(rest, 2) != 0) {
    m_malformed = true;
    return std::nullopt;
  }
  if (rest.size() < 6) {
    return std::nullopt;
  }
  const std::size_t length = bigEndian(rest, 4);
  if (length < 2 || length > kMaxMbapLength) {
    m_malformed = true;
    return std::nullopt;
  }
  if (rest.size() < 6 + length) {
    return std::nullopt;
  }
  MbapFrame frame;
  frame.transaction = bigEndian(rest, 0);
  frame.unit = rest[6];
  frame.pdu.assign(rest.begin() + kMbapHeaderLength,
                   rest.begin() + static_cast<std::ptrdiff_t>(6 + length));
  m_start += 6 + length;
  if (m_start == m_buffer.size()) {
    m_buffer.clear();
    m_start = 0;
  }
  return frame;
}

std::vector<std::uint8_t> mbapFrame(std::uint16_t transaction, std::uint8_t unit,
                                    std::span<const std::uint8_t> pdu) {
  std::vector<std::uint8_t> out;
  out.reserve(kMbapHeaderLength + pdu.size());
  append16(out, transaction);
  append16(out, 0);
  append16(out, static_cast<std::uint16_t>(pdu.size() + 1));
  out.push_back(unit);
  out.insert(out.end(), pdu.begin(), pdu.end());
  return out;
}

DecodedRequest decodeRegisterRequest(std::span<const std::uint8_t> pdu) {
  const std::uint8_t function = pdu.empty() ? 0 : pdu[0];
  if (function != kFunctionReadHolding && function != kFunctionWriteSingle) {
    return {std::nullopt, kExceptionIllegalFunction};
  }
  if (pdu.size() != 5) {
    return {std::nullopt, kExceptionIllegalValue};
  }
  const RegisterRequest request{function, bigEndian(pdu, 1), bigEndian(pdu, 3)};
  if (function == kFunctionReadHolding && (request.value < 1 || request.value > 125)) {
    return {std::nullopt, kExceptionIllegalValue};
  }
  return {request, 0};
}

std::vector<std::uint8_t> exceptionPdu(std::uint8_t function, std::uint8_t code) {
  return {static_cast<std::uint8_t>(function | 0x80), code};
}

std::vector<std::uint8_t> readRegistersPdu(std::span<const std::uint16_t> values) {
  std::vector<std::uint8_t> out{kFunctionReadHolding, static_cast<std::uint8_t>(values.size() * 2)};
  for (std::uint16_t value : values) {
    append16(out, value);
  }
  return out;
}

std::vector<std::uint8_t> writeSinglePdu(std::uint16_t reg, std::uint16_t value) {
  std::vector<std::uint8_t> out{kFunctionWriteSingle};
  append16(out, reg);
  append16(out, value);
  return out;
}

}  // namespace orven::protocol
