// settings save, diff and apply: the settings file read and written by the session's rules,
// the meters read and written by its operations; here only what is printed and the exit code.

#include <string>

#include "cli/Subcommands.h"
#include "meter/Decoder.h"
#include "meter/RegisterMap.h"
#include "meter/Settings.h"
#include "session/ApplySettings.h"
#include "session/MeterSettings.h"
#include "session/MeterTexts.h"
#include "text/Conversions.h"
#include "text/DisplayWidth.h"

namespace orven::cli {

using text::integerToText;

namespace {

// A value as the list shows it, with its unit; the raw value where the list shows none.
std::string valueText(int reg, std::uint16_t raw, std::uint16_t scaling) {
  // `scaling` is the content of the meter's register 0x0002, from the same reading as the values;
  // settingsApply() passes 0 when it has no such reading.
  const meter::RegisterRow row = meter::decodeRegister(reg, raw, scaling);
  return row.info.empty() ? integerToText(raw) : row.info;
}

std::string_view outcomeText(session::SettingOutcome outcome) {
  switch (outcome) {
    case session::SettingOutcome::Unchanged:
      return "unchanged";
    case session::SettingOutcome::WouldWrite:
      return "would write";
    case session::SettingOutcome::Written:
      return "written";
    case session::SettingOutcome::Refused:
      return "refused";
    case session::SettingOutcome::Contradicted:
      return "contradicted";
    case session::SettingOutcome::Echoed:
      return "echoed, not read back";
    case session::SettingOutcome::Unconfirmed:
      return "sent, not confirmed";
    case session::SettingOutcome::NotWritten:
      // Shares the text below, which a value without a case of its own would get too.
      break;
  }
  return "not written";
}

// Padded to `width` columns of a terminal.
std::string padded(std::string text, std::size_t width) {
  // A text wider than `width` is left whole and gets no blanks: the min() keeps the unsigned
  // difference from wrapping.
  text.append(width - std::min(width, text::displayWidth(text)), ' ');
  return text;
}

}  // namespace

// Gives the parsed file, or nothing once it has told why. Diff and apply call it before their
// first request, so a file that cannot be used ends them with a usage error before the meter is
// asked for anything.
std::optional<session::SettingsFile> Subcommands::readSettings() {
  const std::string& path = m_invocation.settingsFile;
  const platform::FileRead file = m_platform.files.readWhole(path);
  if (!file.read) {
    err() << "cannot read " << path << ": " << file.error << '\n';
    return std::nullopt;
  }
  session::SettingsRead read =
      session::parseSettingsFile(file.bytes, m_invocation.includeCalibration);
  // The problems are printed whatever becomes of the file; only a missing read.file means that it
  // is refused.
  for (const session::SettingsProblem& problem : read.problems) {
    m_platform.err << path << ':' << problem.line << ": " << problem.text << '\n';
  }
  if (!read.file) {
    err() << path << " is refused; nothing was sent\n";
  }
  // The move has to be spelled out: a member of a local variable is not moved from implicitly on
  // return.
  return std::move(read.file);
}

// The meter is read before the file is touched, so a meter that does not answer leaves an existing
// file as it was, even with --force.
int Subcommands::settingsSave() {
  const session::Reading reading = session::readMeter(m_client, id());
  if (reading.answer != session::Answer::Replied) {
    return answerFailure(reading.answer, "read");
  }
  const std::string text = session::settingsFileText(m_platform.wallClock.now(), reading.reply,
                                                     m_invocation.includeCalibration);
  const std::string& path = m_invocation.settingsFile;
  // The two calls report differently: replaceWhole() returns the error text, empty on success,
  // while createWhole() also tells whether the file was already there.
  if (m_invocation.force) {
    if (const std::string failed = m_platform.files.replaceWhole(path, text); !failed.empty()) {
      err() << "cannot write " << path << ": " << failed << '\n';
      return kDeviceError;
    }
  } else if (const platform::FileCreated made = m_platform.files.createWhole(path, text);
             !made.error.empty()) {
    // An existing file is a matter of the command line and gives exit code 2; a failure to write
    // gives 1.
    if (made.exists) {
      return usageError(path + " exists; --force replaces it");
    }
    err() << "cannot write " << path << ": " << made.error << '\n';
    return kDeviceError;
  }
  // Only a warning, given once the file is written: it does not change the exit code.
  for (int reg : session::settingsAboveLimit(reading.reply, m_invocation.includeCalibration)) {
    err() << meter::addressText(reg) << " holds "
          << reading.reply.registers[static_cast<std::size_t>(reg)] << ", above its write limit "
          << meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit
          << ": saved as it is, but the file is refused until that value is changed in it\n";
  }
  int count = 0;
  for (int reg = 0; reg < meter::kRegisterCount; ++reg) {
    // isSetting() counts as 0 or 1. It gets the same calibration flag as settingsFileText() above,
    // so that the number told fits what was saved.
    count += meter::isSetting(reg, m_invocation.includeCalibration);
  }
  out() << "saved " << count << " settings of the meter at address " << m_link.id << " ("
        << meter::serialNumberText(reading.reply.registers) << ") to " << path << '\n';
  return outputWritten() ? kDone : kDeviceError;
}

int Subcommands::settingsDiff() {
  const std::optional<session::SettingsFile> file = readSettings();
  if (!file) {
    return kUsageError;
  }
  const session::Reading reading = session::readMeter(m_client, id());
  if (reading.answer != session::Answer::Replied) {
    return answerFailure(reading.answer, "read");
  }
  // Both columns are decoded with the meter's present scaling, so a difference on the screen comes
  // from the raw values and not from two ways of scaling them.
  const std::uint16_t scaling = reading.reply.registers[0x0002];
  const std::vector<session::SettingChange> changes = session::settingChanges(*file, reading.reply);
  for (const session::SettingChange& change : changes) {
    out() << meter::addressText(change.reg) << "  meter "
          << padded(valueText(change.reg, change.meter, scaling), 10) << "  file "
          << padded(valueText(change.reg, change.file, scaling), 10) << "  "
          << text::oneLine(meter::kRegisters[static_cast<std::size_t>(change.reg)].description)
          << '\n';
  }
  // Checked before the result is given: a list that could not be written ends with 1, not with the
  // 5 that stands for differing settings.
  if (!outputWritten()) {
    return kDeviceError;
  }
  return changes.empty() ? kDone : kSettingsDiffer;
}

// Applies the file to one meter after another and prints a block for each. A meter that is silent
// or contradicts does not keep the next from its turn; only failed output ends the loop early.
// What went wrong is kept in two flags and becomes the exit code at the end.
int Subcommands::settingsApply() {
  const std::optional<session::SettingsFile> file = readSettings();
  if (!file) {
    return kUsageError;
  }
  std::vector<int> ids = m_invocation.ids;
  // Without a list of addresses the one that resolveLink() found is used.
  if (ids.empty()) {
    ids.push_back(m_link.id);
  }
  bool silent = false;
  bool contradicted = false;
  for (int address : ids) {
    // answerFailure() takes the address for its message from m_link, so it has to follow the loop.
    m_link.id = address;
    const session::ApplyResult result = session::applySettings(
        m_client, static_cast<std::uint8_t>(address), *file, m_invocation.dryRun);
    out() << "meter " << address;
    if (result.before) {
      out() << " (" << meter::serialNumberText(result.before->registers) << ")";
    }
    out() << ":\n";
    const std::uint16_t scaling = result.before ? result.before->registers[0x0002] : 0;
    int written = 0;
    int unchanged = 0;
    for (const session::AppliedSetting& setting : result.settings) {
      // Grows with the outcome: an unchanged setting shows "5", a written one "5 -> 8", and a
      // contradicted one that was read back "5 -> 8, reads 6". A refused one ends with the text of
      // the meter's exception instead.
      std::string values = valueText(setting.reg, setting.before, scaling);
      if (setting.outcome != session::SettingOutcome::Unchanged) {
        values += " -> " + valueText(setting.reg, setting.wanted, scaling);
      }
      if (setting.outcome == session::SettingOutcome::Contradicted && setting.after) {
        values += ", reads " + valueText(setting.reg, *setting.after, scaling);
      }
      if (setting.outcome == session::SettingOutcome::Refused) {
        values +=
            ", " + session::rejectionText(session::Rejection::Exception, setting.exceptionCode);
      }
      out() << "  " << meter::addressText(setting.reg) << "  "
            << padded(std::string(outcomeText(setting.outcome)), 12) << "  " << padded(values, 24)
            << "  "
            << text::oneLine(meter::kRegisters[static_cast<std::size_t>(setting.reg)].description)
            << '\n';
      written += setting.outcome == session::SettingOutcome::Written;
      unchanged += setting.outcome == session::SettingOutcome::Unchanged;
    }
    out() << "meter " << address << ": ";
    switch (result.status) {
      case session::ApplyStatus::Verified:
        if (m_invocation.dryRun) {
          // In a dry run whatever is not unchanged would be written: 12 settings with 9 unchanged
          // give 3.
          out() << result.settings.size() - static_cast<std::size_t>(unchanged)
                << " would be written, " << unchanged << " unchanged; nothing was sent\n";
        } else {
          out() << written << " written, " << unchanged
                << " unchanged, all read back as in the file\n";
        }
        break;
      case session::ApplyStatus::Contradicted:
        out() << "the read-back does not match the file\n";
        contradicted = true;
        break;
      case session::ApplyStatus::NoAnswer:
        out() << "no answer; nothing was sent\n";
        silent = true;
        break;
      case session::ApplyStatus::StoppedAnswering:
        out() << "stopped answering; what was sent and what was not is listed\n";
        silent = true;
        break;
    }
    // Flushed and checked after each meter, so that no further meter is written to once the report
    // of it can no longer be printed.
    if (!outputWritten()) {
      return kDeviceError;
    }
    if (result.status == session::ApplyStatus::NoAnswer ||
        result.status == session::ApplyStatus::StoppedAnswering) {
      // Called for its message alone. Its exit code is dropped, since later meters are still to
      // come and `silent` already holds the failure.
      answerFailure(result.answer, "meter " + integerToText(address));
    }
  }
  // Silence outweighs a contradiction: if one meter contradicts and another gives no answer, the
  // exit code is 3 and not 4.
  return silent ? kNoAnswer : contradicted ? kWriteDiffers : kDone;
}

}  // namespace orven::cli
