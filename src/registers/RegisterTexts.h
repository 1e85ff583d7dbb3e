#pragma once
// The four built-in register table texts, UTF-8, character for character as the meter's
// register map gives them; entries are separated by "//". Register i uses
// entry i + 1 of each text once split (RegisterTable). The literals are broken into pieces only
// to fit the line length; the pieces concatenate to the exact texts.
//
// The non-ASCII characters ("℃", "±", "：", "，", "、") are written as UTF-8 in this file; the
// static_assert below catches a compiler whose execution character set is not UTF-8 (MSVC
// without /utf-8), which would otherwise change the texts silently.

#include <string_view>

namespace orven::registers {

// Decimal places, "0" to "4"; 43 entries, the last ("0") never read.
inline constexpr std::string_view kDecimalsText =
    "0//0//0//2//2//1//1//1//0//1//1//2//2//2//"  // registers 0x0000..0x000D
    "2//2//1//1//0//0//0//0//2//0//1//2//2//0//"  // registers 0x000E..0x001B
    "0//0//0//0//0//0//0//0//0//0//0//0//0//0//"  // registers 0x001C..0x0029
    "0";

// Units; 45 entries, the last three (empty) never read. 19 delimiters follow "mV".
inline constexpr std::string_view kUnitsText =
    "//////V//A//℃//W//Ah//Wh//Ah//V//%//V//V//"   // registers 0x0000..0x000D
    "A//A//℃//℃//////sec//sec//A////A//A//mV////"  // registers 0x000E..0x001B
    "////////////////////////////"                 // registers 0x001C..0x0029
    "//////";

// Largest raw value accepted for a write, decimal; 43 entries, the last ("65535") never read.
inline constexpr std::string_view kWriteLimitsText =
    "50//255//65535//65535//65535//1250//1250//65535//65535//10000//"         // 0x0000..0x0009
    "1000//10000//10000//10000//10000//10000//1250//1250//1250//1250//"       // 0x000A..0x0013
    "65535//65535//255//65535//10000//200//10000//5//65535//65535//"          // 0x0014..0x001D
    "65535//10000//10000//65535//65535//65535//65535//65535//65535//65535//"  // 0x001E..0x0027
    "65535//65535//65535//";                                                  // 0x0028..

// The 42 descriptions joined with "//", none after the last. Each "\r\r\n" (CR CR LF) is a line
// break that belongs to its entry; the double and trailing blanks belong to the entries too.
// 1789 bytes in code page 936 (the platform tests check this with the system's converter).
inline constexpr std::string_view kDescriptionsText =
    "0000H This Meter ID//"
    "0001H Setup interface//"
    "0002H H:Voltage States L:Current  States//"
    "0003H Voltage ,Controlled by the H of address 0002H//"
    "0004H Current, Controlled by the L of address 0002H//"
    "0005H Temperature Value -55.0~125.0℃//"
    "0006H Power,0.0~6553.5W//"
    "0007H Residual electricity 0.0~6553.5Ah//"
    "0008H Power consumption 0~65535Wh//"
    "0009H Set \r\r\n"
    "Nominal battery capacity 0.0~6553.5Ah//"
    "000AH If the voltage exceeds this setting, Reset 100%. 0.0~400.0V//"
    "000BH \r\r\n"
    "Percentage of remaining electricity 0.00~100.00%//"
    "000CH Highest Voltage alert 0.0~6553.5V//"
    "000DH Lowest Voltage alert \r\r\n"
    "0.0~6553.5V//"
    "000EH Highest Electric current alert 0.0~6553.5A//"
    "000FH Lowhest Electric current alert 0.0~6553.5A//"
    "0010H \r\r\n"
    "Highest Temperature alert 0~125.0℃//"
    "0011H Lowest Temperature alert 0~125.0℃//"
    "0012H //"
    "0013H //"
    "0014H Allow over warning times 0~1000min//"
    "0015H \r\r\n"
    "While Electric current <Set(Address:0x0016) Automatically turn off the LCD "
    "background light 0~1000min//"
    "0016H While \r\r\n"
    "Electric current >Set(0~655.35A) Automatically turn on the LCD background light//"
    "0017H Fix Voltage(Note: non \r\r\n"
    "professionals don't change it!!! )//"
    "0018H Electric current Range(75mV 0.0~1000.0A)//"
    "0019H Offset ±0.00~0.99A(Please \r\r\n"
    "don't set，if not necessary)//"
    "001AH Line loss fix 1A+0.00~100.00mV//"
    "001BH TTL Mode：0:HEX，1:TXT，2:Modbus//"
    "001CH \r\r\n"
    "H:Voltage Highest or Lowest States L:Temperature  \r\r\n"
    "Highest or Lowest States//"
    "001DH H: Highest or Lowest Electric current alert States L:Out States//"
    "001EH DAC01//"
    "001FH DAC02//"
    "0020H DAC03//"
    "0021H 10~95V Fix Voltage(Note: non \r\r\n"
    "professionals don't change it!!! )//"
    "0022H Cycle number of charging and discharging (While >-1.000A and >30 seconds)//"
    "0023H H：IP[1]，L：IP[2]//"
    "0024H H：IP[3]，L：IP[4]//"
    "0025H IP Port//"
    "0026H SN：Year、Month//"
    "0027H SN：Day、ID//"
    "0028H SN：NUM//"
    "0029H";

static_assert(kUnitsText.substr(12, 3) == "\xE2\x84\x83",
              "register texts must be compiled with UTF-8 as the execution character set");

}  // namespace orven::registers
