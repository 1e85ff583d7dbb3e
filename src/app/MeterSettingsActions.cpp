#include "app/MeterSettingsActions.h"

#include "meter/RegisterMap.h"
#include "text/Conversions.h"

namespace orven::app {

namespace {

using text::integerToText;

// A value as the list's Info column shows it, with its unit; the raw value where it shows none.
std::string valueText(int reg, std::uint16_t raw, std::uint16_t scaling) {
  const meter::RegisterRow row = meter::decodeRegister(reg, raw, scaling);
  return row.info.empty() ? integerToText(raw) : row.info;
}

std::string description(int reg) {
  return text::oneLine(meter::kRegisters[static_cast<std::size_t>(reg)].description);
}

}  // namespace

std::string confirmationText(std::uint8_t address, const protocol::ReadAllReply& meter,
                             const std::vector<session::SettingChange>& changes) {
  const std::uint16_t scaling = meter.registers[0x0002];
  std::string text = "Write these " + integerToText(static_cast<std::int64_t>(changes.size())) +
                     (changes.size() == 1 ? " setting" : " settings") +
                     " to the meter at address " + integerToText(address) + "?\n";
  for (const session::SettingChange& change : changes) {
    text += '\n';
    text += meter::addressText(change.reg);
    text += "  ";
    text += valueText(change.reg, change.meter, scaling);
    text += " \u2192 ";
    text += valueText(change.reg, change.file, scaling);
    text += "  ";
    text += description(change.reg);
  }
  return text;
}

MeterSettingsActions::MeterSettingsActions(platform::Window& window, platform::Files& files,
                                           const platform::WallClock& wallClock,
                                           session::MeterSession& session)
    : m_window(window), m_files(files), m_wallClock(wallClock), m_session(session) {}

void MeterSettingsActions::replyDecoded(const meter::RegisterRows& rows) {
  protocol::ReadAllReply reply;
  reply.address = static_cast<std::uint8_t>(rows[0].raw);
  for (const meter::RegisterRow& row : rows) {
    reply.registers[static_cast<std::size_t>(row.address)] = row.raw;
  }
  m_last = reply;
  if (m_verifying) {
    verify(reply);
  }
}

void MeterSettingsActions::save() {
  if (!m_last) {
    return;
  }
  // The reading as it was when the item was chosen, whatever comes while the dialog is open.
  const std::string content = session::settingsFileText(m_wallClock.now(), *m_last, false);
  const std::optional<std::string> path = m_window.askSettingsFileName(
      kSaveSettingsTitle, "orven-m42-settings.json", platform::Window::SettingsFileMode::Save);
  if (!path) {
    return;
  }
  if (const std::string error = m_files.replaceWhole(*path, content); !error.empty()) {
    m_window.showWarning(kSaveSettingsTitle, "Could not save " + *path + ": " + error);
    return;
  }
  std::string above;
  for (int reg : session::settingsAboveLimit(*m_last, false)) {
    above += '\n';
    above += meter::addressText(reg) + " holds " +
             integerToText(m_last->registers[static_cast<std::size_t>(reg)]) + ", above " +
             integerToText(meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit);
  }
  if (!above.empty()) {
    m_window.showWarning(kSaveSettingsTitle,
                         "Saved " + *path +
                             ", but it is refused until these values, above their write limits, "
                             "are changed in it:\n" +
                             above);
  }
}

void MeterSettingsActions::load() {
  if (!m_last) {
    return;
  }
  const std::optional<std::string> path = m_window.askSettingsFileName(
      kLoadSettingsTitle, "", platform::Window::SettingsFileMode::Open);
  if (!path) {
    return;
  }
  const platform::FileRead file = m_files.readWhole(*path);
  if (!file.read) {
    m_window.showWarning(kLoadSettingsTitle, "Could not read " + *path + ": " + file.error);
    return;
  }
  const session::SettingsRead read = session::parseSettingsFile(file.bytes, false);
  if (!read.file) {
    std::string text = *path + " is refused; nothing was written:\n";
    for (const session::SettingsProblem& problem : read.problems) {
      text += "\nline " + integerToText(problem.line) + ": " + problem.text;
    }
    m_window.showWarning(kLoadSettingsTitle, text);
    return;
  }
  // Against the reading shown, as the user sees it.
  const protocol::ReadAllReply meter = *m_last;
  const std::uint8_t address = m_session.deviceAddress();
  const std::vector<session::SettingChange> changes = session::settingChanges(*read.file, meter);
  if (changes.empty()) {
    m_window.showInformation(kLoadSettingsTitle, "The meter at address " + integerToText(address) +
                                                     " holds every setting of " + *path +
                                                     " already; nothing was written.");
    return;
  }
  if (!m_window.askConfirmation(kLoadSettingsTitle, confirmationText(address, meter, changes),
                                kWriteButton)) {
    return;
  }
  std::vector<session::AppliedSetting> settings = session::plannedSettings(*read.file, meter);
  if (!m_session.writeSettings(changes)) {
    m_window.showWarning(kLoadSettingsTitle,
                         "Nothing was written: connect to the meter, and finish any edit first.");
    return;
  }
  for (session::AppliedSetting& setting : settings) {
    setting.sent = setting.outcome == session::SettingOutcome::NotWritten;
  }
  m_verifying = Verifying{*path, address, std::move(settings)};
}

void MeterSettingsActions::verify(const protocol::ReadAllReply& after) {
  Verifying verifying = std::move(*m_verifying);
  m_verifying.reset();
  session::ApplyStatus status = session::ApplyStatus::Verified;
  session::checkReadBack(verifying.settings, after, status);
  int written = 0;
  int unchanged = 0;
  std::string differing;
  const std::uint16_t scaling = after.registers[0x0002];
  for (const session::AppliedSetting& setting : verifying.settings) {
    written += setting.outcome == session::SettingOutcome::Written;
    unchanged += setting.outcome == session::SettingOutcome::Unchanged;
    if (setting.outcome == session::SettingOutcome::Contradicted) {
      differing += '\n';
      differing += meter::addressText(setting.reg) + " reads " +
                   valueText(setting.reg, *setting.after, scaling) + ", not " +
                   valueText(setting.reg, setting.wanted, scaling) + "  " +
                   description(setting.reg);
    }
  }
  const std::string head = "Read back from the meter at address " +
                           integerToText(verifying.address) + ": " + integerToText(written) +
                           " written and verified, " + integerToText(unchanged) + " unchanged";
  if (status == session::ApplyStatus::Verified) {
    m_window.showInformation(kLoadSettingsTitle,
                             head + "; the meter holds the settings of " + verifying.path + ".");
  } else {
    m_window.showWarning(kLoadSettingsTitle, head + "; these do not hold the settings of " +
                                                 verifying.path + ":\n" + differing);
  }
}

}  // namespace orven::app
