/*
 * Writes one register and shows it before and after. The typed value is parsed here as a raw whole
 * number or, with --scaled, as a number in the register's unit; session::writeRegister() does the
 * exchange and returns an outcome with the readings around it. Outcomes that end before a
 * completed write return from the switch with their message. The others go on to the damaged echo,
 * the read-back and the address to store, where the order of the tests decides which exit code
 * wins.
 */
#include "cli/Subcommands.h"

#include <charconv>
#include <cmath>
#include <variant>

#include "meter/RegisterMap.h"
#include "meter/ScaledWrite.h"
#include "session/MeterOperations.h"
#include "session/MeterTexts.h"
#include "session/Selections.h"
#include "text/Conversions.h"

namespace orven::cli {

using text::integerToText;

int Subcommands::write() {
  const int reg = m_invocation.writeRegister;
  const std::string name = meter::addressText(reg);
  // The type held in the value tells the two kinds apart: an integer is raw, a double is scaled.
  session::WriteRequest request{reg, std::int64_t{0}, m_invocation.clamp};
  if (!m_invocation.scaled) {
    const std::optional<long long> number = parseNumber(m_invocation.writeValue);
    if (!number) {
      return usageError("VALUE: \"" + m_invocation.writeValue +
                        "\" is not a raw value, a whole number such as 1250 or 0x4E2 (with "
                        "--scaled: a value in the unit)");
    }
    // Not narrowed to 16 bits here: 70000 goes on whole and can be refused as above the limit
    // instead of wrapping to 4464.
    request.value = std::int64_t{*number};
  } else {
    double scaled = 0;
    const char* begin = m_invocation.writeValue.data();
    const char* end = begin + m_invocation.writeValue.size();
    // "+0.30", as the meter shows a value above zero.
    if (m_invocation.writeValue.size() > 1 && *begin == '+' && begin[1] != '-' && begin[1] != '+') {
      ++begin;
    }
    const auto [stop, error] = std::from_chars(begin, end, scaled);
    // A leftover such as the "V" of "1.5V" is refused, and so is 1e999, which is out of range.
    // "inf" and "nan" do parse, hence the test for a finite value.
    if (error != std::errc() || stop != end || !std::isfinite(scaled)) {
      return usageError("VALUE: \"" + m_invocation.writeValue + "\" is not a number");
    }
    request.value = scaled;
  }

  const session::WriteResult result =
      session::writeRegister(m_client, m_platform.settings, id(), request);
  // The raw register value, also with --scaled: the messages below speak of it and not of the
  // typed text.
  const std::uint16_t value = result.value;
  switch (result.outcome) {
    case session::WriteOutcome::AboveLimit:
      // std::get throws for a double, so this outcome must come from raw values only; scaled ones
      // have their own outcomes.
      return refusedAboveLimit(reg, name, std::get<std::int64_t>(request.value));
    case session::WriteOutcome::ReadBeforeFailed:
      return answerFailure(result.answer, "read before the write");
    case session::WriteOutcome::SignSetByMeter:
      return usageError(name +
                        ": the meter sets the sign of the current itself; write "
                        "the raw value");
    case session::WriteOutcome::NoScaledValue:
      return usageError(name + " has no scaled value; write the raw value");
    case session::WriteOutcome::BelowScaledRange:
    case session::WriteOutcome::AboveScaledRange:
      // The scaling comes from the reading taken before the write, which these two outcomes need
      // to carry.
      return refusedScaledRange(reg, name, result.outcome, result.before->registers[0x0002]);
    case session::WriteOutcome::WriteRefused:
      err() << "the meter refused the write of " << value << " to " << name << ": "
            << session::rejectionText(result.rejection, result.exceptionCode) << '\n';
      return kNoAnswer;
    case session::WriteOutcome::WriteFailed:
      return answerFailure(result.answer, "write");
    case session::WriteOutcome::ReadAfterFailed:
    case session::WriteOutcome::ReadBackDiffers:
    case session::WriteOutcome::Written:
      break;
  }
  // A damaged echo does not tell whether the meter took the value; the read-back does. Without one
  // the message stops after the damage.
  if (result.damagedEcho) {
    err() << "the echo of the write was damaged (" << session::rejectionText(*result.damagedEcho, 0)
          << ")";
    if (result.outcome != session::WriteOutcome::ReadAfterFailed) {
      // Written to the stream directly, since err() would put the program name in the middle of
      // the sentence.
      m_platform.err << "; the read-back shows that the write "
                     << (result.outcome == session::WriteOutcome::Written ? "took effect"
                                                                          : "did not take effect")
                     << '\n';
    } else {
      m_platform.err << '\n';
    }
  }
  // Messages name the address the meter was read at after the write.
  m_link.id = result.address;
  if (result.outcome == session::WriteOutcome::ReadAfterFailed) {
    return answerFailure(result.answer, "read after the write");
  }
  // Both readings are needed from here on; the outcome without a second one has returned above.
  const meter::RegisterRows rowsBefore = meter::decodeReply(*result.before);
  const meter::RegisterRows rowsAfter = meter::decodeReply(*result.after);
  const int shown[] = {reg};
  out() << "before  " << registerTable(rowsBefore, shown) << "after   "
        << registerTable(rowsAfter, shown);
  // Flushed before the messages below, so that the rows come first on a terminal. The result is
  // only kept, so a failed output does not hide what happened to the meter.
  const bool shownWhole = outputWritten();
  if (result.unsaved) {
    // The meter moved all the same: a script must know that it answers elsewhere now.
    err() << "the meter answers at address " << value
          << " now, but that address was not stored for the next run: "
          << session::settingsWriteFailureText(*result.unsaved) << '\n';
  }
  // Tested before the final return: a differing read-back gives 4 even when the output or the
  // storing of the address failed too.
  if (result.outcome == session::WriteOutcome::ReadBackDiffers) {
    err() << name << " reads " << result.after->registers[static_cast<std::size_t>(reg)]
          << " after the write of " << value << '\n';
    return kWriteDiffers;
  }
  // 0 needs all three: the value read back, the rows printed and, after a change of address, the
  // new one stored.
  return shownWhole && !result.unsaved ? kDone : kDeviceError;
}

// The value is printed in decimal whatever was typed: 0x4E2 appears as 1250.
int Subcommands::refusedAboveLimit(int reg, const std::string& name, std::int64_t raw) {
  const std::uint16_t limit = meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit;
  return usageError(name + ": " + integerToText(raw) + " is above the write limit " +
                    integerToText(limit) + "; nothing was sent (--clamp sends the limit)");
}

int Subcommands::refusedScaledRange(int reg, const std::string& name, session::WriteOutcome outcome,
                                    std::uint16_t scaling) {
  // Dereferenced unchecked: call this only for a register that has a scaled range under this
  // scaling, as the two range outcomes imply.
  const meter::ScaledRange range = *meter::scaledWriteRange(reg, scaling);
  const std::string_view unit = meter::kRegisters[static_cast<std::size_t>(reg)].unit;
  // Adds the unit after a space, or nothing for a register without one.
  const auto inUnit = [&](const std::string& number) {
    return unit.empty() ? number : number + " " + std::string(unit);
  };
  if (outcome == session::WriteOutcome::BelowScaledRange) {
    // The value appears as typed, the bound with the decimals of the range. No hint at --clamp
    // here, unlike above the limit.
    return usageError(name + ": " + inUnit(m_invocation.writeValue) + " is below " +
                      inUnit(text::fixedDecimals(range.lowest, range.places)) +
                      ", the lowest value it takes; nothing was sent");
  }
  return usageError(name + ": " + inUnit(m_invocation.writeValue) + " is above the write limit " +
                    inUnit(text::fixedDecimals(range.highest, range.places)) +
                    "; nothing was sent (--clamp sends the limit)");
}

}  // namespace orven::cli
