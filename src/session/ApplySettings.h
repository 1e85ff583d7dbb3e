#pragma once
// Applying a settings file to one meter: read it, write only the settings it holds otherwise,
// in the safe order (ranges before the values they bound), read it back, and tell per
// register what happened. A meter that stops answering midway ends its writes; what was sent
// and what was not is told. Nothing here prints.

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/ReadAllReply.h"
#include "session/MeterClient.h"
#include "session/MeterSettings.h"

namespace orven::session {

enum class SettingOutcome {
  Unchanged,     // the meter held the file's value before, and still does
  WouldWrite,    // a dry run: it differs, nothing was sent
  Written,       // sent, and read back as sent
  Refused,       // the meter answered the write with an exception
  Contradicted,  // the read-back shows another value than the file's
  Echoed,        // sent and echoed, but the meter stopped answering before the read-back
  Unconfirmed,   // sent, without a valid echo, and the meter stopped answering: not known
  NotWritten,    // not sent: the meter stopped answering before
};

struct AppliedSetting {
  int reg = 0;
  std::uint16_t before = 0;            // what the read before showed
  std::uint16_t wanted = 0;            // the file's value
  std::optional<std::uint16_t> after;  // what the read-back showed
  SettingOutcome outcome = SettingOutcome::Unchanged;
  std::uint8_t exceptionCode = 0;  // Refused
  bool sent = false;
};

enum class ApplyStatus {
  Verified,          // every setting reads back as the file has it
  Contradicted,      // the meter answered throughout; a read-back or a write refusal disagrees
  NoAnswer,          // the read before brought no reply: nothing was sent
  StoppedAnswering,  // a write or the read-back brought no answer
};

struct ApplyResult {
  std::uint8_t address = 0;
  ApplyStatus status = ApplyStatus::Verified;
  Answer answer = Answer::Replied;  // the failed exchange's, with NoAnswer, StoppedAnswering
  std::optional<protocol::ReadAllReply> before;
  std::optional<protocol::ReadAllReply> after;
  std::vector<AppliedSetting> settings;  // every setting of the file, in the order written
};

// What the read-back `after` says of each setting (those sent and those unchanged), and the
// status it leaves; the window's write of a file ends with it too.
void checkReadBack(std::vector<AppliedSetting>& settings, const protocol::ReadAllReply& after,
                   ApplyStatus& status);

// The settings of `file` against the read before: unchanged ones, and those to write (their
// outcome NotWritten until sent), in the order written.
std::vector<AppliedSetting> plannedSettings(const SettingsFile& file,
                                            const protocol::ReadAllReply& before);

ApplyResult applySettings(MeterClient& client, std::uint8_t address, const SettingsFile& file,
                          bool dryRun);

}  // namespace orven::session
