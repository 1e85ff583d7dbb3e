#pragma once
// The meter operations every front end that waits for each answer calls (the command-line
// subcommands, the MQTT bridge, the network front ends to come): a read with its rows decoded
// and a write with the read before and after, over a MeterClient and the settings store. Each
// returns what happened as a value; nothing here prints, the front end says it.

#include <cstdint>
#include <optional>
#include <variant>

#include "meter/Decoder.h"
#include "platform/SettingsStore.h"
#include "protocol/ReadAllReply.h"
#include "session/MeterClient.h"

namespace orven::session {

struct Reading {
  Answer answer = Answer::NoAnswer;
  protocol::ReadAllReply reply;  // with Replied
  meter::RegisterRows rows;      // decodeReply(reply), with Replied
};

// The read-all request to `address`, asked again as the client's options say (or `retries`
// more times).
Reading readMeter(MeterClient& client, std::uint8_t address);
Reading readMeter(MeterClient& client, std::uint8_t address, int retries);

// What a write is asked to send: a raw value, or a value in the register's unit and decimals
// (converted with the decimal places the read before gives). Above the register's write limit
// it is refused, or with `clamp` the limit is sent, as the window sends it.
struct WriteRequest {
  int reg = 0;  // 0..41
  std::variant<std::int64_t, double> value;
  bool clamp = false;
};

enum class WriteOutcome {
  Written,           // sent, echoed (or its echo damaged) and read back as sent
  AboveLimit,        // a raw value above the write limit without clamp: nothing was sent
  SignSetByMeter,    // a scaled current: the meter sets its sign itself; no write was sent
  NoScaledValue,     // a scaled value for a register that has none; no write was sent
  BelowScaledRange,  // a scaled value below the lowest one it takes; no write was sent
  AboveScaledRange,  // a scaled value above the write limit without clamp; no write was sent
  ReadBeforeFailed,  // the read before the write brought no reply (answer); nothing was sent
  WriteRefused,      // the meter answered the write with an exception (rejection)
  WriteFailed,       // the write brought no answer, the device failed or the user stopped
  ReadAfterFailed,   // written, but the read after brought no reply (answer)
  ReadBackDiffers,   // the read after shows another value than the one sent
};

struct WriteResult {
  WriteOutcome outcome = WriteOutcome::Written;
  // The client's answer to the exchange that failed (ReadBeforeFailed, WriteFailed,
  // ReadAfterFailed).
  Answer answer = Answer::Replied;
  // Why the write was refused (WriteRefused), with its exception code.
  Rejection rejection = Rejection::None;
  std::uint8_t exceptionCode = 0;
  std::uint16_t value = 0;  // the raw value sent (or that would have been)
  std::optional<protocol::ReadAllReply> before;
  std::optional<protocol::ReadAllReply> after;
  // The write's echo was damaged (why): it tells nothing of the write; the read after does.
  std::optional<Rejection> damagedEcho;
  // Where the meter was read after the write: the new address once register 0 took it.
  std::uint8_t address = 0;
  // Register 0 moved the meter to `value`, and the device selection followed it; why that
  // could not be stored, when it could not.
  bool addressMoved = false;
  std::optional<platform::StoreFailure> unsaved;
};

// Reads `address`, writes, reads again. For register 0 the read after goes to the new address
// (where the meter answers from then on), back to the old one when the echo was damaged and
// the new address stays silent, and the device selection follows a move that shows, stored as
// the window stores it.
WriteResult writeRegister(MeterClient& client, platform::SettingsStore& settings,
                          std::uint8_t address, const WriteRequest& request);

}  // namespace orven::session
