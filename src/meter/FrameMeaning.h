#pragma once
// What a frame on the line is, as a traffic log shows it: a request the tool or another master
// sends, or an answer to one, told by its bytes and, for an answer, by the request it follows.
// Pure: the framing by silence and the log itself are the session's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orven::meter {

enum class FrameKind {
  ReadRequest,    // function 03: address, start, count
  WriteRequest,   // function 06: address, register, value
  TextCommand,    // the password command or the mode switch
  Reply,          // the whole reply to the request it follows, checked (a write's echo too)
  BadCrc,         // shaped as the reply, its CRC wrong
  WrongFunction,  // from the addressed meter, of another function code
  OtherAddress,   // from another address
  ByteCount,      // a read reply whose byte count is not the one asked for
  Exception,      // the meter's exception reply
  Short,          // the start of the reply, ended by silence before it was whole
  Stray,          // bytes that answer no request
};

struct FrameMeaning {
  FrameKind kind = FrameKind::Stray;
  std::uint8_t address = 0;
  std::uint8_t function = 0;
  std::uint16_t start = 0;  // read request: first register
  std::uint16_t count = 0;  // read request: registers; read reply: registers it holds
  std::uint16_t reg = 0;    // write request and its echo
  std::uint16_t value = 0;  // write request and its echo
  std::uint8_t exceptionCode = 0;
  bool modeSwitch = false;        // a text command: the mode switch, else the password command
  std::size_t expectedBytes = 0;  // a short reply: the whole reply's length
  std::size_t receivedBytes = 0;  // a short reply: the bytes that came
  friend bool operator==(const FrameMeaning&, const FrameMeaning&) = default;
};

// What a reply to a request must be: its address, function code and length.
struct ReplyShape {
  std::uint8_t address = 0;
  std::uint8_t function = 0;
  std::size_t length = 0;
};

bool isRequest(FrameKind kind);
// A frame the log marks: damaged, refused, cut short or stray.
bool isBadFrame(FrameKind kind);

// A frame the tool sends, by its bytes: a read or write request, a text command, or (any other
// bytes) Stray.
FrameMeaning requestMeaning(std::span<const std::uint8_t> bytes);
// The reply a request awaits; none for a text command or bytes that are no request.
std::optional<ReplyShape> awaitedReply(std::span<const std::uint8_t> request);
// A received frame that follows a request awaiting `shape`: Reply, Exception, one of the
// damages, Short when it can still become the reply, Stray when it is damaged and too short
// for any answer.
FrameMeaning replyMeaning(std::span<const std::uint8_t> bytes, const ReplyShape& shape);
// A frame heard on a line the tool only listens to, told by its shape: a request (read, write,
// text command); with `awaited` (the reply the last request heard awaits, not yet heard), its
// reply or damaged reply; otherwise an answer whole and checked by its own shape, or Stray. A
// write's echo is its request's bytes again, so an 06 frame is a reply only while its request
// awaits one.
FrameMeaning heardMeaning(std::span<const std::uint8_t> bytes,
                          const std::optional<ReplyShape>& awaited);

// The meaning as one line: "read request: address 1, start 0x0000, count 42", "write request:
// address 1, register 0x001A (Backlight...), value 3", "text command: pwd=****", "reply OK: 42
// registers", "exception 2 (illegal data address)", "bad CRC", "short (40 of 89 bytes)", ...
// A password is never part of it.
std::string meaningText(const FrameMeaning& meaning);

// A register's name as a log shows it: its description without the leading "0000H" and with
// line breaks as blanks.
std::string registerName(int reg);

}  // namespace orven::meter
