#pragma once
// The meter's side of a fake serial device: answers every read-all request with a reply of
// its registers after a turnaround, and echoes single-register writes (storing them).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "fake/FakeControls.h"
#include "fake/FakeEventLoop.h"
#include "support/MeterReplies.h"

namespace orven::test {

class ScriptedMeter {
 public:
  // With `perByte` set, a reply's bytes arrive one at a time that far apart, as on a slow line.
  ScriptedMeter(fake::FakeEventLoop& loop, fake::FakeSerialDevice& serial,
                std::chrono::milliseconds turnaround = std::chrono::milliseconds(20),
                std::chrono::milliseconds perByte = std::chrono::milliseconds(0))
      : m_loop(loop), m_serial(serial), m_turnaround(turnaround), m_perByte(perByte) {
    serial.onWrite([this](std::span<const std::uint8_t> bytes) { answer(bytes); });
  }

  Registers registers = sampleRegisters();
  bool silent = false;               // drops every request while set
  std::vector<int> silentAddresses;  // drops the requests to these addresses
  int dropNext = 0;                  // drops this many requests, then answers again
  int damageNext = 0;                // spoils the CRC of this many replies
  int refuseNext = 0;                // answers this many requests with the exception below
  std::uint8_t exception = 0x04;     // the exception code of a refusal
  int damageEchoes = 0;              // spoils the CRC of this many echoes of a write
  std::vector<std::uint8_t> stray;   // sent before every reply, as noise on the line
  int address = 0;                   // answers requests to this address only; 0: to every address
  int baud = 0;                      // answers only while the line is open at this rate; 0: at any
  bool ignoreWrites = false;         // echoes writes but keeps its registers
  // Called with each request before it is answered: a test changes the meter midway.
  std::function<void(std::span<const std::uint8_t>)> onRequest;

 private:
  void answer(std::span<const std::uint8_t> request) {
    if (onRequest) {
      onRequest(request);
    }
    if (request.size() != 8 || silent || (address != 0 && request[0] != address) ||
        std::find(silentAddresses.begin(), silentAddresses.end(), request[0]) !=
            silentAddresses.end() ||
        (baud != 0 && m_serial.opens().back().settings.baudRate != baud)) {
      return;
    }
    if (dropNext > 0) {
      --dropNext;
      return;
    }
    std::vector<std::uint8_t> reply;
    if (request[1] != 0x03 && request[1] != 0x06) {
      return;
    }
    if (refuseNext > 0) {
      --refuseNext;
      reply = {request[0], static_cast<std::uint8_t>(request[1] | 0x80), exception};
      appendCrc(reply);
    } else if (request[1] == 0x03) {
      reply = readAllReply(registers, request[0]);
    } else {
      const auto value = static_cast<std::uint16_t>(request[4] * 256 + request[5]);
      if (!ignoreWrites) {
        registers[request[3] % registers.size()] = value;
        if (request[3] == 0 && address != 0) {
          address = value;  // the meter answers at its new address from now on
        }
      }
      reply.assign(request.begin(), request.end());
      if (damageEchoes > 0) {
        --damageEchoes;
        reply.back() ^= 0xFF;
      }
    }
    if (damageNext > 0) {
      --damageNext;
      reply.back() ^= 0xFF;
    }
    reply.insert(reply.begin(), stray.begin(), stray.end());
    const std::chrono::microseconds start = m_loop.nowMicroseconds() + m_turnaround;
    if (m_perByte.count() == 0) {
      m_serial.injectAt(start, reply);
      return;
    }
    for (std::size_t i = 0; i < reply.size(); ++i) {
      m_serial.injectAt(start + m_perByte * static_cast<int>(i + 1), {reply[i]});
    }
  }

  fake::FakeEventLoop& m_loop;
  fake::FakeSerialDevice& m_serial;
  std::chrono::milliseconds m_turnaround;
  std::chrono::milliseconds m_perByte;
};

// The read-all request for `address`.
inline std::vector<std::uint8_t> readAllRequest(std::uint8_t address = 1) {
  std::vector<std::uint8_t> frame{address, 0x03, 0x00, 0x00, 0x00, 0x2A};
  appendCrc(frame);
  return frame;
}

// The write-register request for `address`, register `reg`, value `value`.
inline std::vector<std::uint8_t> writeRequest(std::uint8_t address, std::uint8_t reg,
                                              std::uint16_t value) {
  std::vector<std::uint8_t> frame{address,
                                  0x06,
                                  0x00,
                                  reg,
                                  static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value & 0xFF)};
  appendCrc(frame);
  return frame;
}

}  // namespace orven::test
