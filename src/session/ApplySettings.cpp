#include "session/ApplySettings.h"

namespace orven::session {

std::vector<AppliedSetting> plannedSettings(const SettingsFile& file,
                                            const protocol::ReadAllReply& before) {
  std::vector<AppliedSetting> settings;
  for (const SettingValue& value : inWriteOrder(file)) {
    AppliedSetting setting;
    setting.reg = value.reg;
    setting.before = before.registers[static_cast<std::size_t>(value.reg)];
    setting.wanted = value.raw;
    setting.outcome =
        setting.before == setting.wanted ? SettingOutcome::Unchanged : SettingOutcome::NotWritten;
    settings.push_back(setting);
  }
  return settings;
}

void checkReadBack(std::vector<AppliedSetting>& settings, const protocol::ReadAllReply& after,
                   ApplyStatus& status) {
  for (AppliedSetting& setting : settings) {
    if (setting.outcome == SettingOutcome::Refused) {
      status = ApplyStatus::Contradicted;
    }
    if (!setting.sent && setting.outcome != SettingOutcome::Unchanged) {
      continue;
    }
    setting.after = after.registers[static_cast<std::size_t>(setting.reg)];
    if (*setting.after != setting.wanted) {
      setting.outcome = SettingOutcome::Contradicted;
      status = ApplyStatus::Contradicted;
    } else if (setting.sent) {
      setting.outcome = SettingOutcome::Written;
    }
  }
}

ApplyResult applySettings(MeterClient& client, std::uint8_t address, const SettingsFile& file,
                          bool dryRun) {
  ApplyResult result;
  result.address = address;
  const MeterClient::ReadResult before = client.readAll(address);
  if (before.answer != Answer::Replied) {
    result.status = ApplyStatus::NoAnswer;
    result.answer = before.answer;
    return result;
  }
  result.before = before.reply;
  result.settings = plannedSettings(file, before.reply);
  if (dryRun) {
    for (AppliedSetting& setting : result.settings) {
      if (setting.outcome == SettingOutcome::NotWritten) {
        setting.outcome = SettingOutcome::WouldWrite;
      }
    }
    return result;
  }
  for (AppliedSetting& setting : result.settings) {
    if (setting.outcome != SettingOutcome::NotWritten) {
      continue;
    }
    const Answer written =
        client.writeRegister(address, static_cast<std::uint8_t>(setting.reg), setting.wanted);
    if (written == Answer::Rejected && client.lastRejection() == Rejection::Exception) {
      setting.outcome = SettingOutcome::Refused;
      setting.exceptionCode = client.lastExceptionCode();
      continue;
    }
    if (written != Answer::Replied && written != Answer::Rejected) {
      // No echo: the write may or may not have reached the meter; the rest are not sent.
      setting.sent = true;
      setting.outcome = SettingOutcome::Unconfirmed;
      result.status = ApplyStatus::StoppedAnswering;
      result.answer = written;
      return result;
    }
    // Echoed, or its echo damaged: the read-back tells whether it took.
    setting.sent = true;
    setting.outcome =
        written == Answer::Replied ? SettingOutcome::Echoed : SettingOutcome::Unconfirmed;
  }
  const MeterClient::ReadResult after = client.readAll(address);
  if (after.answer != Answer::Replied) {
    result.status = ApplyStatus::StoppedAnswering;
    result.answer = after.answer;
    return result;
  }
  result.after = after.reply;
  checkReadBack(result.settings, after.reply, result.status);
  return result;
}

}  // namespace orven::session
