#include "cli/Tool.h"

#include <charconv>
#include <cmath>
#include <variant>

#include "meter/RegisterMap.h"
#include "meter/ScaledWrite.h"
#include "session/Selections.h"
#include "text/Conversions.h"

namespace orven::cli {

using text::integerToText;

int Tool::write() {
  const int reg = m_inv.writeRegister;
  const std::string name = meter::addressText(reg);
  std::optional<std::int64_t> raw;
  if (!m_inv.scaled) {
    const std::optional<long long> number = parseNumber(m_inv.writeValue);
    if (!number) {
      return usageError("VALUE: \"" + m_inv.writeValue +
                        "\" is not a raw value, a whole number such as 1250 or 0x4E2 (with "
                        "--scaled: a value in the unit)");
    }
    // Above 65535 too, the limit rule decides: refused, or the limit with --clamp.
    raw = *number;
    if (const int refused = checkLimit(reg, name, *raw); refused != kDone) {
      return refused;
    }
  }
  double scaled = 0;
  if (m_inv.scaled) {
    const char* begin = m_inv.writeValue.data();
    const char* end = begin + m_inv.writeValue.size();
    // "+0.30", as the meter shows a value above zero.
    if (m_inv.writeValue.size() > 1 && *begin == '+' && begin[1] != '-' && begin[1] != '+') {
      ++begin;
    }
    const auto [stop, error] = std::from_chars(begin, end, scaled);
    if (error != std::errc() || stop != end || !std::isfinite(scaled)) {
      return usageError("VALUE: \"" + m_inv.writeValue + "\" is not a number");
    }
  }

  const session::MeterClient::ReadResult before = m_client.readAll(id());
  if (before.answer != session::Answer::Replied) {
    return answerFailure(before.answer, "read before the write");
  }
  if (m_inv.scaled) {
    const auto converted = meter::rawForScaled(reg, scaled, before.reply.registers[0x0002]);
    if (const auto* refusal = std::get_if<meter::ScaledWriteRefusal>(&converted)) {
      switch (*refusal) {
        case meter::ScaledWriteRefusal::SignSetByMeter:
          return usageError(name +
                            ": the meter sets the sign of the current itself; write "
                            "the raw value");
        case meter::ScaledWriteRefusal::NoScaledValue:
          return usageError(name + " has no scaled value; write the raw value");
        case meter::ScaledWriteRefusal::Negative:
        case meter::ScaledWriteRefusal::OutOfRange:
          break;
      }
    }
    const std::uint16_t limit = meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit;
    const auto* convertedRaw = std::get_if<std::int64_t>(&converted);
    if (convertedRaw != nullptr && *convertedRaw <= limit) {
      raw = *convertedRaw;
    } else if (const int refused =
                   checkScaledRange(reg, name, scaled, before.reply.registers[0x0002]);
               refused != kDone) {
      return refused;
    } else {
      raw = limit;  // --clamp
    }
  }
  const std::uint16_t value = meter::limitedWriteValue(reg, *raw);

  const session::Answer written =
      m_client.writeRegister(id(), static_cast<std::uint8_t>(reg), value);
  // A damaged echo tells nothing of the write itself: the read-back says whether it took.
  std::string damagedEcho;
  if (written == session::Answer::Rejected) {
    if (m_client.lastRejection() == session::Rejection::Exception) {
      err() << "the meter refused the write of " << value << " to " << name << ": "
            << rejectionText() << '\n';
      return kNoAnswer;
    }
    damagedEcho = rejectionText();
  } else if (written != session::Answer::Replied) {
    return answerFailure(written, "write");
  }
  std::optional<platform::StoreFailure> unsaved;
  const int oldId = m_link.id;
  if (reg == 0) {
    // The meter answers at its new address from now on.
    m_link.id = value;
  }
  session::MeterClient::ReadResult after = m_client.readAll(id());
  if (reg == 0 && !damagedEcho.empty() && after.answer == session::Answer::NoAnswer) {
    // Silent at the new address: the write may not have reached it.
    m_link.id = oldId;
    after = m_client.readAll(id());
  }
  if (!damagedEcho.empty()) {
    err() << "the echo of the write was damaged (" << damagedEcho << ")";
    if (after.answer == session::Answer::Replied) {
      m_platform.err << "; the read-back shows that the write "
                     << (after.reply.registers[static_cast<std::size_t>(reg)] == value
                             ? "took effect"
                             : "did not take effect")
                     << '\n';
    } else {
      m_platform.err << '\n';
    }
  }
  if (reg == 0 && m_link.id == value &&
      (damagedEcho.empty() || after.answer == session::Answer::Replied)) {
    // The window follows the meter to its new address too.
    unsaved = session::saveDeviceSelection(
        m_platform.settings, session::clampSelection(value - 1, session::kDeviceChoices));
  }
  if (after.answer != session::Answer::Replied) {
    return answerFailure(after.answer, "read after the write");
  }
  const meter::RegisterRows rowsBefore = meter::decodeReply(before.reply);
  const meter::RegisterRows rowsAfter = meter::decodeReply(after.reply);
  const int shown[] = {reg};
  out() << "before  " << registerTable(rowsBefore, shown) << "after   "
        << registerTable(rowsAfter, shown);
  const bool shownWhole = outputWritten();
  if (unsaved) {
    // The meter moved all the same: a script must know that it answers elsewhere now.
    err() << "the meter answers at address " << value
          << " now, but that address was not stored for the next run: "
          << session::settingsWriteFailureText(*unsaved) << '\n';
  }
  if (after.reply.registers[static_cast<std::size_t>(reg)] != value) {
    err() << name << " reads " << after.reply.registers[static_cast<std::size_t>(reg)]
          << " after the write of " << value << '\n';
    return kWriteDiffers;
  }
  return shownWhole && !unsaved ? kDone : kDeviceError;
}

int Tool::checkLimit(int reg, const std::string& name, std::int64_t raw) {
  const std::uint16_t limit = meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit;
  if (raw <= limit || m_inv.clamp) {
    return kDone;
  }
  return usageError(name + ": " + integerToText(raw) + " is above the write limit " +
                    integerToText(limit) + "; nothing was sent (--clamp sends the limit)");
}

int Tool::checkScaledRange(int reg, const std::string& name, double value, std::uint16_t scaling) {
  const meter::ScaledRange range = *meter::scaledWriteRange(reg, scaling);
  const std::string_view unit = meter::kRegisters[static_cast<std::size_t>(reg)].unit;
  const auto inUnit = [&](const std::string& number) {
    return unit.empty() ? number : number + " " + std::string(unit);
  };
  if (value < range.lowest) {
    return usageError(name + ": " + inUnit(m_inv.writeValue) + " is below " +
                      inUnit(text::fixedDecimals(range.lowest, range.places)) +
                      ", the lowest value it takes; nothing was sent");
  }
  if (m_inv.clamp) {
    return kDone;
  }
  return usageError(name + ": " + inUnit(m_inv.writeValue) + " is above the write limit " +
                    inUnit(text::fixedDecimals(range.highest, range.places)) +
                    "; nothing was sent (--clamp sends the limit)");
}

}  // namespace orven::cli
