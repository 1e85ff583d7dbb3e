#pragma once
// The meter as a Modbus RTU slave: answers one request frame from the register model.
//
// Function 03 reads any range inside 0x0000..0x0029, function 06 writes one register and is
// echoed; a range or register outside the map gets exception 02, register 0 outside 1..247
// exception 03, any other function exception 01. Frames for another address get no reply;
// address 0 is a broadcast: a write is carried out, nothing is answered.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "MeterModel.h"
#include "meter/RegisterMap.h"

namespace orven::sim {

struct Handled {
  std::vector<std::uint8_t> reply;  // empty when the meter stays silent
  std::string log;                  // one line: request kind, address, register
};

// address, function | 0x80, code, CRC.
std::vector<std::uint8_t> exceptionReply(std::uint8_t address, std::uint8_t function,
                                         std::uint8_t code);

// Appends the CRC, low byte first.
void appendCrc(std::vector<std::uint8_t>& frame);

class MeterSlave {
 public:
  // `table` supplies the register descriptions for the log; it must outlive the slave.
  explicit MeterSlave(MeterModel& model);

  // `frame` has a valid CRC.
  Handled handle(std::span<const std::uint8_t> frame);

 private:
  Handled read(std::uint8_t address, std::span<const std::uint8_t> frame);
  Handled write(std::uint8_t address, std::span<const std::uint8_t> frame);
  std::string describe(int reg) const;

  MeterModel& m_model;
};

}  // namespace orven::sim
