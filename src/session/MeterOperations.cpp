#include "session/MeterOperations.h"

#include "meter/RegisterMap.h"
#include "meter/ScaledWrite.h"
#include "session/Selections.h"

namespace orven::session {

Reading readMeter(MeterClient& client, std::uint8_t address) {
  const MeterClient::ReadResult result = client.readAll(address);
  Reading reading{result.answer, result.reply, {}};
  if (result.answer == Answer::Replied) {
    reading.rows = meter::decodeReply(result.reply);
  }
  return reading;
}

Reading readMeter(MeterClient& client, std::uint8_t address, int retries) {
  const MeterClient::ReadResult result = client.readAll(address, retries);
  Reading reading{result.answer, result.reply, {}};
  if (result.answer == Answer::Replied) {
    reading.rows = meter::decodeReply(result.reply);
  }
  return reading;
}

namespace {

// The raw value of a scaled request, by the decimal places the read before gave; or why
// there is none to send.
std::variant<std::int64_t, WriteOutcome> rawOfScaled(const WriteRequest& request, double value,
                                                     std::uint16_t scaling) {
  const int reg = request.reg;
  const auto converted = meter::rawForScaled(reg, value, scaling);
  if (const auto* refusal = std::get_if<meter::ScaledWriteRefusal>(&converted)) {
    if (*refusal == meter::ScaledWriteRefusal::SignSetByMeter) {
      return WriteOutcome::SignSetByMeter;
    }
    if (*refusal == meter::ScaledWriteRefusal::NoScaledValue) {
      return WriteOutcome::NoScaledValue;
    }
  }
  const std::uint16_t limit = meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit;
  if (const auto* raw = std::get_if<std::int64_t>(&converted); raw != nullptr && *raw <= limit) {
    return *raw;
  }
  // Negative, out of the encoding's range or above the limit: the range says which.
  const meter::ScaledRange range = *meter::scaledWriteRange(reg, scaling);
  if (value < range.lowest) {
    return WriteOutcome::BelowScaledRange;
  }
  if (!request.clamp) {
    return WriteOutcome::AboveScaledRange;
  }
  return std::int64_t{limit};
}

}  // namespace

WriteResult writeRegister(MeterClient& client, platform::SettingsStore& settings,
                          std::uint8_t address, const WriteRequest& request) {
  WriteResult result;
  result.address = address;
  const int reg = request.reg;
  const std::uint16_t limit = meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit;
  std::int64_t raw = 0;
  if (const auto* given = std::get_if<std::int64_t>(&request.value)) {
    // Above 65535 too, the limit rule decides: refused, or the limit with clamp.
    raw = *given;
    result.value = meter::limitedWriteValue(reg, raw);
    if (raw > limit && !request.clamp) {
      result.outcome = WriteOutcome::AboveLimit;
      return result;
    }
  }

  const MeterClient::ReadResult before = client.readAll(address);
  if (before.answer != Answer::Replied) {
    result.outcome = WriteOutcome::ReadBeforeFailed;
    result.answer = before.answer;
    return result;
  }
  result.before = before.reply;
  if (const auto* scaled = std::get_if<double>(&request.value)) {
    const auto converted = rawOfScaled(request, *scaled, before.reply.registers[0x0002]);
    if (const auto* refused = std::get_if<WriteOutcome>(&converted)) {
      result.outcome = *refused;
      return result;
    }
    raw = std::get<std::int64_t>(converted);
  }
  const std::uint16_t value = meter::limitedWriteValue(reg, raw);
  result.value = value;

  const Answer written = client.writeRegister(address, static_cast<std::uint8_t>(reg), value);
  if (written == Answer::Rejected) {
    if (client.lastRejection() == Rejection::Exception) {
      result.outcome = WriteOutcome::WriteRefused;
      result.rejection = Rejection::Exception;
      result.exceptionCode = client.lastExceptionCode();
      return result;
    }
    // A damaged echo tells nothing of the write itself: the read-back says whether it took.
    result.damagedEcho = client.lastRejection();
  } else if (written != Answer::Replied) {
    result.outcome = WriteOutcome::WriteFailed;
    result.answer = written;
    return result;
  }
  const bool movesAddress = reg == kAddressRegister;
  if (movesAddress) {
    // The meter answers at its new address from now on.
    result.address = static_cast<std::uint8_t>(value);
  }
  MeterClient::ReadResult after = client.readAll(result.address);
  if (movesAddress && result.damagedEcho && after.answer == Answer::NoAnswer) {
    // Silent at the new address: the write may not have reached it.
    result.address = address;
    after = client.readAll(result.address);
  }
  if (movesAddress && result.address == value &&
      (!result.damagedEcho || after.answer == Answer::Replied)) {
    result.addressMoved = true;
    result.unsaved = followNewAddress(settings, value).unsaved;
  }
  if (after.answer != Answer::Replied) {
    result.outcome = WriteOutcome::ReadAfterFailed;
    result.answer = after.answer;
    return result;
  }
  result.after = after.reply;
  result.outcome = after.reply.registers[static_cast<std::size_t>(reg)] == value
                       ? WriteOutcome::Written
                       : WriteOutcome::ReadBackDiffers;
  return result;
}

}  // namespace orven::session
