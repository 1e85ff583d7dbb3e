/*
 * Counts replies and alters those whose turn has come, noting each fault for the log.
 */
#include "Faults.h"

#include "MeterSlave.h"

namespace orven::sim {

Outgoing FaultPlan::apply(std::vector<std::uint8_t> reply) {
  ++m_replies;
  // With every = 3 this hits replies 3, 6 and 9; testing for 0 first avoids a modulo by zero.
  auto due = [this](int every) { return every > 0 && m_replies % every == 0; };
  Outgoing out;
  auto note = [&out](const char* fault) {
    out.faults += out.faults.empty() ? fault : std::string(", ") + fault;
  };
  if (due(m_options.noReply)) {
    note("no reply");
    return out;
  }
  if (due(m_options.exception)) {
    reply = exceptionReply(reply[0], reply[1] & 0x7F, 0x04);
    note("exception 04");
  }
  if (due(m_options.badCrc)) {
    // The frame ends with the CRC, low byte first, so this must run before truncation.
    reply[reply.size() - 2] ^= 0xFF;
    note("bad CRC");
  }
  if (due(m_options.truncated)) {
    reply.resize(reply.size() / 2);
    note("truncated");
  }
  if (due(m_options.strayByte)) {
    reply.insert(reply.begin(), 0xFF);
    note("stray byte");
  }
  if (due(m_options.late)) {
    out.delay = m_options.lateBy;
    note("late");
  }
  out.bytes = std::move(reply);
  return out;
}

}  // namespace orven::sim
