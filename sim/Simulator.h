#pragma once
// The virtual meter's event loop: reads requests from the pseudo-terminal, answers them from
// the model of the meter they are addressed to after the turnaround, with faults, optionally at
// wire speed and only at its own line speed, until told to stop. Several meters share the line
// as on a real bus: one reply queue, one fault plan, and the text commands reach them all.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "Control.h"
#include "Faults.h"
#include "LineSpeed.h"
#include "MeterModel.h"
#include "MeterSlave.h"
#include "RequestFramer.h"
#include "SimOptions.h"

namespace orven::sim {

class Simulator {
 public:
  using Clock = std::chrono::steady_clock;

  // `fd` is the non-blocking master side of the line; `controlFd`, when not negative, the
  // non-blocking descriptor the control commands are read from.
  Simulator(int fd, const SimOptions& options, int controlFd = -1);

  // Runs until `stop` becomes non-zero. SIGINT, SIGTERM and SIGHUP must be blocked by the
  // caller; they are let through only while the loop waits, so a signal can never be missed
  // between checking `stop` and waiting.
  void run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask);

 private:
  // One meter on the line. The slave refers to the model, so the pair never moves.
  struct PlayedMeter {
    PlayedMeter(std::uint8_t address, std::uint64_t seed)
        : model(address, seed, defaultDecimals()), slave(model) {}
    MeterModel model;
    MeterSlave slave;
    bool silent = false;   // told to ignore every request
    int answersLeft = -1;  // requests answered before it falls silent; -1: no such count
  };

  struct Transmission {
    std::vector<std::uint8_t> bytes;
    Clock::time_point start;
    std::size_t sent = 0;
  };

  void receive(Clock::time_point now);
  void receiveControl();
  void handleFrame(const Piece& piece, Clock::time_point receivedAt);
  // The meter that answers to `address` now (register 0 can move it), or null.
  PlayedMeter* meterAt(std::uint8_t address);
  void handle(std::vector<Piece> pieces, Clock::time_point receivedAt);
  // False when the meter keeps to its own speed and the line was set to another when the
  // piece's last bytes came: to a real meter they are noise. Logs the piece unless quiet.
  bool heard(const Piece& piece) const;
  void schedule(Outgoing outgoing, Clock::time_point receivedAt);
  // Writes what is due; false when the line takes no more bytes for now.
  bool transmit(Clock::time_point now);
  Clock::duration wireTime(std::size_t bytes) const;
  std::optional<Clock::time_point> nextDeadline() const;
  void logDropped();

  int m_fd;
  SimOptions m_options;
  Clock::time_point m_started;
  Clock::duration m_byteTime;
  Clock::duration m_silence;
  std::vector<std::unique_ptr<PlayedMeter>> m_meters;
  int m_controlFd;
  LineSplitter m_controlLines;
  RequestFramer m_framer;
  FaultPlan m_faults;
  std::deque<Transmission> m_queue;
  Clock::time_point m_lastReceived;
  std::optional<LineSpeed> m_speedReceived;  // with --only-own-baud, read at each receive
  bool m_writeBlocked = false;
};

}  // namespace orven::sim
