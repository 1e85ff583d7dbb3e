#include "Simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <string>

namespace orven::sim {

namespace {

// 8N1: start bit, eight data bits, stop bit.
constexpr int kBitsPerByte = 10;
// A pseudo-terminal has no line timing, and a writer's pieces can be a scheduler tick apart, so
// the silence that ends a frame is never taken shorter than this.
constexpr auto kMinimumSilence = std::chrono::milliseconds{10};

std::string masked(const std::vector<std::uint8_t>& password) {
  // "pwd=" and one "*" per digit: the access code stays out of the log.
  return "pwd=" + std::string(password.size() - 4, '*');
}

}  // namespace

Simulator::Simulator(int fd, const SimOptions& options, int controlFd)
    : m_fd(fd),
      m_options(options),
      m_started(Clock::now()),
      m_byteTime(std::chrono::duration_cast<Clock::duration>(
          std::chrono::nanoseconds{std::int64_t{1'000'000'000} * kBitsPerByte / options.baud})),
      m_silence(std::max<Clock::duration>(m_byteTime * 7 / 2, kMinimumSilence)),
      m_controlFd(controlFd),
      m_faults(options.faults),
      m_lastReceived(m_started) {
  for (std::size_t i = 0; i < options.addresses.size(); ++i) {
    m_meters.push_back(std::make_unique<PlayedMeter>(
        static_cast<std::uint8_t>(options.addresses[i]), options.seed + i));
  }
}

void Simulator::run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask) {
  while (stop == 0) {
    const Clock::time_point now = Clock::now();
    if (m_framer.pending() && now - m_lastReceived >= m_silence) {
      handle(m_framer.silence(), m_lastReceived);
      logDropped();
    }
    m_writeBlocked = !transmit(now);

    pollfd fds[2] = {{m_fd, static_cast<short>(POLLIN | (m_writeBlocked ? POLLOUT : 0)), 0},
                     {m_controlFd, POLLIN, 0}};  // poll() skips a negative descriptor
    timespec timeout{};
    timespec* timeoutPointer = nullptr;
    if (const std::optional<Clock::time_point> deadline = nextDeadline()) {
      const auto wait = std::max<Clock::duration>(*deadline - Clock::now(), Clock::duration{0});
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      timeoutPointer = &timeout;
    }
    const int ready = ppoll(fds, 2, timeoutPointer, &waitMask);
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
      receiveControl();
    }
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      receive(Clock::now());
    }
  }
}

void Simulator::receive(Clock::time_point now) {
  std::uint8_t buffer[4096];
  const ssize_t n = read(m_fd, buffer, sizeof buffer);
  if (n <= 0) {
    return;  // EAGAIN, or EINTR from a signal: the loop checks its stop flag next
  }
  m_lastReceived = now;
  if (m_options.onlyOwnBaud) {
    // Read for every chunk: a client sets the line anew between its requests (a scan does).
    m_speedReceived = lineSpeed(m_fd);
  }
  handle(m_framer.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n))), now);
  logDropped();
}

void Simulator::handle(std::vector<Piece> pieces, Clock::time_point receivedAt) {
  for (const Piece& piece : pieces) {
    if (!heard(piece)) {
      continue;
    }
    switch (piece.kind) {
      case Piece::Kind::ModeSwitch:
        // Every meter on the line hears it; a silent one does not.
        for (const std::unique_ptr<PlayedMeter>& meter : m_meters) {
          if (meter->silent) {
            continue;
          }
          const int before = meter->model.reg(kRegTtlMode);
          meter->model.cycleTtlMode();
          std::cerr << "command: XTXL (";
          if (m_meters.size() > 1) {
            std::cerr << "addr " << int{meter->model.address()} << ' ';
          }
          std::cerr << "TTL mode " << before << " -> " << meter->model.reg(kRegTtlMode) << ")\n";
        }
        break;
      case Piece::Kind::Password:
        std::cerr << "command: " << masked(piece.bytes) << '\n';
        break;
      case Piece::Kind::Frame:
        handleFrame(piece, receivedAt);
        break;
    }
  }
}

void Simulator::handleFrame(const Piece& piece, Clock::time_point receivedAt) {
  const std::uint8_t to = piece.bytes[0];
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(receivedAt - m_started);
  Handled handled;
  if (to == 0) {
    // A broadcast is carried out by every meter that listens; none of them answers.
    for (const std::unique_ptr<PlayedMeter>& meter : m_meters) {
      if (meter->silent) {
        continue;
      }
      if (!m_options.frozen) {
        meter->model.advanceTo(elapsed);
      }
      Handled one = meter->slave.handle(piece.bytes);
      if (handled.log.empty()) {
        handled.log = std::move(one.log);
      }
    }
    if (handled.log.empty()) {
      handled.log = "silent: broadcast function " + std::to_string(piece.bytes[1]);
    }
  } else if (PlayedMeter* meter = meterAt(to);
             meter != nullptr && (meter->silent || meter->answersLeft == 0)) {
    meter->silent = true;
    meter->answersLeft = -1;
    handled.log =
        "silent: addr " + std::to_string(to) + " function " + std::to_string(piece.bytes[1]);
  } else {
    // Nobody at the address: the first meter's slave ignores the frame and says so.
    PlayedMeter& target = meter != nullptr ? *meter : *m_meters.front();
    if (meter != nullptr && meter->answersLeft > 0) {
      --meter->answersLeft;
    }
    if (!m_options.frozen) {
      target.model.advanceTo(elapsed);
    }
    handled = target.slave.handle(piece.bytes);
  }
  Outgoing outgoing;
  if (!handled.reply.empty()) {
    outgoing = m_faults.apply(std::move(handled.reply));
  }
  if (!m_options.quiet) {
    if (m_options.logTimes) {
      // A reply still queued or on the wire: the master did not wait for it.
      const bool replying =
          !m_queue.empty() &&
          m_queue.back().start + wireTime(m_queue.back().bytes.size()) > receivedAt;
      std::cerr << '[' << elapsed.count() << "] " << (replying ? "overlap: " : "");
    }
    std::cerr << handled.log;
    if (!outgoing.faults.empty()) {
      std::cerr << "  [fault: " << outgoing.faults << ']';
    }
    std::cerr << '\n';
  }
  schedule(std::move(outgoing), receivedAt);
}

Simulator::PlayedMeter* Simulator::meterAt(std::uint8_t address) {
  for (const std::unique_ptr<PlayedMeter>& meter : m_meters) {
    if (meter->model.address() == address) {
      return meter.get();
    }
  }
  return nullptr;
}

void Simulator::receiveControl() {
  std::uint8_t buffer[512];
  const ssize_t n = read(m_controlFd, buffer, sizeof buffer);
  if (n <= 0) {
    return;
  }
  for (const std::string& line :
       m_controlLines.feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)))) {
    // Acknowledged also with --quiet: a test waits for the line before it goes on.
    const std::optional<ControlCommand> command = parseControl(line);
    if (!command) {
      std::cerr << "control: not a command: \"" << line << "\"\n";
      continue;
    }
    PlayedMeter* meter = meterAt(static_cast<std::uint8_t>(command->address));
    if (meter == nullptr) {
      std::cerr << "control: no meter at addr " << command->address << '\n';
      continue;
    }
    const bool silent = command->kind == ControlCommand::Kind::Silent;
    meter->silent = silent && command->after == 0;
    meter->answersLeft = silent && command->after > 0 ? command->after : -1;
    std::cerr << "control: addr " << command->address << (silent ? " silent" : " answers");
    if (meter->answersLeft > 0) {
      std::cerr << " after " << meter->answersLeft;
    }
    std::cerr << '\n';
  }
}

bool Simulator::heard(const Piece& piece) const {
  const LineSpeed own{m_options.baud, m_options.baud};
  if (!m_options.onlyOwnBaud || m_speedReceived == own) {
    return true;
  }
  if (!m_options.quiet) {
    std::cerr << "ignored, line at ";
    if (!m_speedReceived) {
      std::cerr << "a speed it does not report";
    } else if (m_speedReceived->input == m_speedReceived->output) {
      std::cerr << m_speedReceived->output << " baud";
    } else {
      std::cerr << m_speedReceived->output << " baud out, " << m_speedReceived->input << " in";
    }
    std::cerr << " (meter at " << m_options.baud << "): ";
    switch (piece.kind) {
      case Piece::Kind::Frame:
        std::cerr << "addr " << int{piece.bytes[0]} << " function " << int{piece.bytes[1]};
        break;
      case Piece::Kind::ModeSwitch:
        std::cerr << "command XTXL";
        break;
      case Piece::Kind::Password:
        std::cerr << "command " << masked(piece.bytes);
        break;
    }
    std::cerr << '\n';
  }
  return false;
}

void Simulator::schedule(Outgoing outgoing, Clock::time_point receivedAt) {
  if (outgoing.bytes.empty()) {
    return;
  }
  Clock::time_point start = receivedAt + m_options.turnaround + outgoing.delay;
  // One line: a reply waits until the one before it (a late one, say) is on the wire.
  if (!m_queue.empty()) {
    const Transmission& last = m_queue.back();
    start = std::max(start, last.start + wireTime(last.bytes.size()));
  }
  m_queue.push_back({std::move(outgoing.bytes), start});
}

Simulator::Clock::duration Simulator::wireTime(std::size_t bytes) const {
  return m_options.pace ? m_byteTime * static_cast<long>(bytes) : Clock::duration{0};
}

bool Simulator::transmit(Clock::time_point now) {
  while (!m_queue.empty()) {
    Transmission& t = m_queue.front();
    if (now < t.start) {
      return true;
    }
    std::size_t due = t.bytes.size();
    if (m_options.pace) {
      // Byte i has left the wire when its stop bit ends, (i + 1) byte times after the start.
      due = std::min<std::size_t>(due, static_cast<std::size_t>((now - t.start) / m_byteTime));
    }
    if (due > t.sent) {
      const ssize_t n = write(m_fd, t.bytes.data() + t.sent, due - t.sent);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return false;  // the client's input queue is full: wait until it reads
      }
      if (n < 0) {
        std::cerr << "reply dropped: write failed\n";
        m_queue.pop_front();
        continue;
      }
      t.sent += static_cast<std::size_t>(n);
      if (t.sent < due) {
        return false;
      }
    }
    if (t.sent < t.bytes.size()) {
      return true;
    }
    m_queue.pop_front();
  }
  return true;
}

std::optional<Simulator::Clock::time_point> Simulator::nextDeadline() const {
  std::optional<Clock::time_point> deadline;
  auto consider = [&deadline](Clock::time_point t) {
    deadline = deadline ? std::min(*deadline, t) : t;
  };
  if (m_framer.pending()) {
    consider(m_lastReceived + m_silence);
  }
  if (!m_queue.empty() && !m_writeBlocked) {
    const Transmission& t = m_queue.front();
    consider(m_options.pace ? t.start + m_byteTime * static_cast<long>(t.sent + 1) : t.start);
  }
  return deadline;
}

void Simulator::logDropped() {
  const std::size_t dropped = m_framer.takeDropped();
  if (dropped > 0 && !m_options.quiet) {
    std::cerr << "discarded " << dropped << (dropped == 1 ? " byte\n" : " bytes\n");
  }
}

}  // namespace orven::sim
