#pragma once
// The meter's register map, compiled in: for each of the 42 holding registers its default
// decimal places, unit, write limit and description, as the meter's register documentation
// gives them. Texts are UTF-8; the line breaks inside some descriptions are CR CR LF, as there.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/Requests.h"

namespace orven::meter {

inline constexpr int kRegisterCount = protocol::kRegisterCount;

struct Register {
  // Decimal places of the scaled value. Registers 0x0003, 0x0004 and 0x001E take theirs from
  // register 0x0002 of every reply instead; their defaults here are never shown.
  int decimals;
  std::string_view unit;  // may be empty
  // The largest raw value a write sends.
  std::uint16_t writeLimit;
  std::string_view description;
};

// Register i is kRegisters[i].
// clang-format off
inline constexpr std::array<Register, kRegisterCount> kRegisters{{
    {0, "", 50, "0000H This Meter ID"},
    {0, "", 255, "0001H Setup interface"},
    {0, "", 65535, "0002H H:Voltage States L:Current  States"},
    {2, "V", 65535, "0003H Voltage ,Controlled by the H of address 0002H"},
    {2, "A", 65535, "0004H Current, Controlled by the L of address 0002H"},
    {1, "℃", 1250, "0005H Temperature Value -55.0~125.0℃"},
    {1, "W", 1250, "0006H Power,0.0~6553.5W"},
    {1, "Ah", 65535, "0007H Residual electricity 0.0~6553.5Ah"},
    {0, "Wh", 65535, "0008H Power consumption 0~65535Wh"},
    {1, "Ah", 10000, "0009H Set \r\r\nNominal battery capacity 0.0~6553.5Ah"},
    {1, "V", 1000, "000AH If the voltage exceeds this setting, Reset 100%. 0.0~400.0V"},
    {2, "%", 10000, "000BH \r\r\nPercentage of remaining electricity 0.00~100.00%"},
    {2, "V", 10000, "000CH Highest Voltage alert 0.0~6553.5V"},
    {2, "V", 10000, "000DH Lowest Voltage alert \r\r\n0.0~6553.5V"},
    {2, "A", 10000, "000EH Highest Electric current alert 0.0~6553.5A"},
    {2, "A", 10000, "000FH Lowhest Electric current alert 0.0~6553.5A"},
    {1, "℃", 1250, "0010H \r\r\nHighest Temperature alert 0~125.0℃"},
    {1, "℃", 1250, "0011H Lowest Temperature alert 0~125.0℃"},
    {0, "", 1250, "0012H "},
    {0, "", 1250, "0013H "},
    {0, "sec", 65535, "0014H Allow over warning times 0~1000min"},
    {0, "sec", 65535, "0015H \r\r\nWhile Electric current <Set(Address:0x0016) Automatically turn off the LCD background light 0~1000min"},
    {2, "A", 255, "0016H While \r\r\nElectric current >Set(0~655.35A) Automatically turn on the LCD background light"},
    {0, "", 65535, "0017H Fix Voltage(Note: non \r\r\nprofessionals don't change it!!! )"},
    {1, "A", 10000, "0018H Electric current Range(75mV 0.0~1000.0A)"},
    {2, "A", 200, "0019H Offset ±0.00~0.99A(Please \r\r\ndon't set，if not necessary)"},
    {2, "mV", 10000, "001AH Line loss fix 1A+0.00~100.00mV"},
    {0, "", 5, "001BH TTL Mode：0:HEX，1:TXT，2:Modbus"},
    {0, "", 65535, "001CH \r\r\nH:Voltage Highest or Lowest States L:Temperature  \r\r\nHighest or Lowest States"},
    {0, "", 65535, "001DH H: Highest or Lowest Electric current alert States L:Out States"},
    {0, "", 65535, "001EH DAC01"},
    {0, "", 10000, "001FH DAC02"},
    {0, "", 10000, "0020H DAC03"},
    {0, "", 65535, "0021H 10~95V Fix Voltage(Note: non \r\r\nprofessionals don't change it!!! )"},
    {0, "", 65535, "0022H Cycle number of charging and discharging (While >-1.000A and >30 seconds)"},
    {0, "", 65535, "0023H H：IP[1]，L：IP[2]"},
    {0, "", 65535, "0024H H：IP[3]，L：IP[4]"},
    {0, "", 65535, "0025H IP Port"},
    {0, "", 65535, "0026H SN：Year、Month"},
    {0, "", 65535, "0027H SN：Day、ID"},
    {0, "", 65535, "0028H SN：NUM"},
    {0, "", 65535, "0029H"},
}};
// clang-format on

// "℃" must reach the program as its UTF-8 bytes: a compiler whose execution character set is
// not UTF-8 (MSVC without /utf-8) would change the texts silently.
static_assert(kRegisters[5].unit == "\xE2\x84\x83",
              "the register map must be compiled with UTF-8 as the execution character set");

// The raw value a write of `value` to register `reg` (0..41) sends: the register's write limit
// when `value` is above it, 0 when it is negative.
std::uint16_t limitedWriteValue(int reg, std::int64_t value);

// The label of register `reg` (0..41) wherever the tool names one: "0x0000".."0x0029".
std::string addressText(int reg);

}  // namespace orven::meter
