/*
 * Splits what TCP clients send into register requests and gives every frame a numbered slot on its
 * connection. A frame goes from received() to handle(), which answers at once what needs no line
 * and queues the rest; runNext() later takes one queued job and runs it through the MeterClient.
 * Both paths end in answer(), which uses the slots to restore request order. Jobs hold the
 * connection's number, not a pointer, because the client may leave while they wait. m_cache holds
 * the last reading by meter address, fed by runNext(), write() and polled() and read back in
 * handle().
 */
#include "session/Gateway.h"

#include <algorithm>

#include "protocol/Requests.h"
#include "session/MeterOperations.h"

namespace orven::session {

using std::chrono::milliseconds;

// The handlers capture `this`, so the server must not call them once the gateway is gone.
Gateway::Gateway(platform::TcpServer& server, const platform::Clock& clock, Options options)
    : m_server(server), m_clock(clock), m_options(std::move(options)) {
  m_server.onAccepted([this](int connection) { accepted(connection); });
  m_server.onReceived(
      [this](int connection, std::span<const std::uint8_t> bytes) { received(connection, bytes); });
  m_server.onClosed([this](int connection) { forget(connection); });
}

void Gateway::accepted(int connection) {
  // A refused connection gets no entry in m_connections, so received() ignores whatever it still
  // sends.
  if (m_connections.size() >= kMaxConnections) {
    ++m_counts.refusedConnections;
    m_server.close(connection);
    return;
  }
  auto state = std::make_unique<Connection>();
  state->lastActivity = m_clock.now();
  m_connections.emplace(connection, std::move(state));
}

// Both steps do nothing for an unknown connection, so a second call for the same one is harmless.
// Dropping the queued jobs spares the line requests nobody waits for.
void Gateway::forget(int connection) {
  m_connections.erase(connection);
  m_queue.drop(connection);
}

void Gateway::received(int connection, std::span<const std::uint8_t> bytes) {
  const auto found = m_connections.find(connection);
  if (found == m_connections.end()) {
    return;
  }
  Connection& state = *found->second;
  state.lastActivity = m_clock.now();
  state.framer.add(bytes);
  // One delivery may hold several requests or just part of one; the framer keeps the remainder for
  // the next call.
  while (const std::optional<protocol::MbapFrame> frame = state.framer.next()) {
    handle(connection, state, *frame);
  }
  // The closing flag makes a connection count as malformed once, however much it sends afterwards.
  if (state.framer.malformed() && !state.closing) {
    ++m_counts.malformed;
    state.closing = true;
    // Equal numbers mean that no answer is owed. With slots 0 to 2 given and only 0 sent (nextSlot
    // 3, nextToSend 1), the close is left to answer().
    if (state.nextToSend == state.nextSlot) {
      m_server.close(connection);
      forget(connection);
    }
  }
}

bool Gateway::isMeter(int unit) const {
  return std::find(m_options.ids.begin(), m_options.ids.end(), unit) != m_options.ids.end();
}

void Gateway::handle(int connection, Connection& state, const protocol::MbapFrame& frame) {
  LineJob job;
  job.connection = connection;
  // Taken before any check, so a refused request uses a slot too. Every slot must be answered in
  // the end: a gap would hold back all later answers of the connection.
  job.slot = state.nextSlot++;
  job.transaction = frame.transaction;
  job.unit = frame.unit;
  job.function = frame.pdu[0];
  const protocol::DecodedRequest decoded = protocol::decodeRegisterRequest(frame.pdu);
  if (!decoded.request) {
    answerException(job, decoded.exception);
    return;
  }
  job.address = decoded.request->address;
  job.value = decoded.request->value;
  if (!isMeter(frame.unit)) {
    answerException(job, protocol::kExceptionTargetFailed);
    return;
  }
  const bool read = job.function == protocol::kFunctionReadHolding;
  // For a read, value is the number of registers; for a write it is the data, and one register is
  // touched. Computed as int, so address 0xFFFF gives 65536 instead of wrapping to 0. With 42
  // registers, a read of 2 from address 40 ends at 42 and passes; a read of 3 is refused.
  const int end = read ? job.address + job.value : job.address + 1;
  if (end > protocol::kRegisterCount) {
    answerException(job, protocol::kExceptionIllegalAddress);
    return;
  }
  if (read && m_options.maxAge) {
    const auto cached = m_cache.find(frame.unit);
    // A reading exactly maxAge old is too old and goes to the line.
    if (cached != m_cache.end() && m_clock.now() - cached->second.at < *m_options.maxAge) {
      answer(job, readAnswer(job, cached->second.reply));
      return;
    }
  }
  if (!m_queue.push(job)) {
    answerException(job, protocol::kExceptionBusy);
  }
}

// The range must lie within the registers, which handle() checked before the job got here. Address
// 40 and value 2 give registers 40 and 41.
std::vector<std::uint8_t> Gateway::readAnswer(const LineJob& job,
                                              const protocol::ReadAllReply& reply) {
  return protocol::readRegistersPdu(std::span(reply.registers).subspan(job.address, job.value));
}

void Gateway::answer(const LineJob& job, std::span<const std::uint8_t> pdu) {
  const int function = job.function & 0x7F;
  // An exception PDU has the top bit of its function byte set and its code in the second byte: 83
  // 0B is counted under {3, 11}.
  const int exception = (pdu[0] & 0x80) != 0 && pdu.size() > 1 ? pdu[1] : 0;
  ++m_counts.requests[{function, exception}];
  if (m_counted) {
    m_counted();
  }
  const auto found = m_connections.find(job.connection);
  if (found == m_connections.end()) {
    return;  // the client left before its answer came
  }
  Connection& state = *found->second;
  // If slot 0 waits for the line while slot 1 is answered from the cache, slot 1 stays here; the
  // answer to slot 0 then sends both.
  state.answers.emplace(job.slot, protocol::mbapFrame(job.transaction, job.unit, pdu));
  // In the order the requests came: an answer waits for those of earlier requests.
  for (auto next = state.answers.find(state.nextToSend); next != state.answers.end();
       next = state.answers.find(state.nextToSend)) {
    m_server.send(job.connection, next->second);
    state.answers.erase(next);
    ++state.nextToSend;
  }
  state.lastActivity = m_clock.now();
  if (state.closing && state.nextToSend == state.nextSlot) {
    m_server.close(job.connection);
    // Destroys the object `state` refers to, so nothing may use it after this.
    forget(job.connection);
  }
}

void Gateway::answerException(const LineJob& job, std::uint8_t code) {
  answer(job, protocol::exceptionPdu(job.function, code));
}

std::optional<Gateway::AddressMove> Gateway::runNext(MeterClient& client,
                                                     platform::SettingsStore& settings) {
  const std::optional<LineJob> job = m_queue.pop();
  if (!job) {
    return std::nullopt;
  }
  if (job->function == protocol::kFunctionWriteSingle) {
    return write(*job, client, settings);
  }
  // The whole register block is read whatever range was asked for, so one small request refreshes
  // the cache for later ones.
  const Reading reading = readMeter(client, job->unit);
  if (reading.answer == Answer::Replied) {
    m_cache[job->unit] = {reading.reply, m_clock.now()};
    answer(*job, readAnswer(*job, reading.reply));
  } else if (reading.answer == Answer::Rejected && client.lastRejection() == Rejection::Exception) {
    // The meter's own refusal is its answer; a damaged reply never is.
    answerException(*job, client.lastExceptionCode());
  } else {
    answerException(*job, protocol::kExceptionTargetFailed);
  }
  return std::nullopt;
}

std::optional<Gateway::AddressMove> Gateway::write(const LineJob& job, MeterClient& client,
                                                   platform::SettingsStore& settings) {
  const WriteRequest request{job.address, std::int64_t{job.value}, false};
  const WriteResult result = writeRegister(client, settings, job.unit, request);
  const auto echo = [&] { answer(job, protocol::writeSinglePdu(job.address, job.value)); };
  switch (result.outcome) {
    case WriteOutcome::Written:
    case WriteOutcome::ReadAfterFailed:
      // The meter took the write; reading it back is the client's business.
      echo();
      break;
    case WriteOutcome::AboveLimit:
      answerException(job, protocol::kExceptionIllegalValue);
      break;
    // The meter's own exception code is passed on; a refusal of another kind has no code to give.
    case WriteOutcome::WriteRefused:
      answerException(job, result.rejection == Rejection::Exception
                               ? result.exceptionCode
                               : protocol::kExceptionDeviceFailure);
      break;
    case WriteOutcome::ReadBackDiffers:
      answerException(job, protocol::kExceptionDeviceFailure);
      break;
    case WriteOutcome::ReadBeforeFailed:
    case WriteOutcome::WriteFailed:
      answerException(job, protocol::kExceptionTargetFailed);
      break;
    case WriteOutcome::SignSetByMeter:
    case WriteOutcome::NoScaledValue:
    case WriteOutcome::BelowScaledRange:
    case WriteOutcome::AboveScaledRange:
      // Only scaled writes are refused so; the gateway writes raw values.
      answerException(job, protocol::kExceptionIllegalValue);
      break;
  }
  // The client has had its answer under the old unit id by now. From here isMeter() accepts the
  // new address in place of the old one, and the old address's reading is discarded.
  if (result.addressMoved && result.address != job.unit) {
    const int to = result.address;
    std::replace(m_options.ids.begin(), m_options.ids.end(), int{job.unit}, to);
    m_cache.erase(job.unit);
    return AddressMove{job.unit, to};
  }
  if (result.after) {
    m_cache[result.address] = {*result.after, m_clock.now()};
  }
  return std::nullopt;
}

void Gateway::failQueued() {
  // Answering may close a connection and drop its remaining jobs, so the queue is asked afresh
  // each time round.
  while (const std::optional<LineJob> job = m_queue.pop()) {
    answerException(*job, protocol::kExceptionTargetFailed);
  }
}

// `now` must come from the same clock as m_clock, since handle() subtracts one from the other.
void Gateway::polled(int address, const protocol::ReadAllReply& reply, milliseconds now) {
  m_cache[address] = {reply, now};
}

std::optional<milliseconds> Gateway::closeIdle(milliseconds now) {
  std::optional<milliseconds> next;
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    const milliseconds idleAt = it->second->lastActivity + kIdleTimeout;
    // With last activity at 5 000 ms a connection is closed from 65 000 ms on, even with jobs
    // still queued.
    if (now >= idleAt) {
      const int connection = it->first;
      // Moved on first, because forget() erases the entry the iterator stood on.
      ++it;
      m_server.close(connection);
      forget(connection);
    } else {
      next = next ? std::min(*next, idleAt) : idleAt;
      ++it;
    }
  }
  return next;
}

}  // namespace orven::session
