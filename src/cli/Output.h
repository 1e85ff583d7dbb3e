#pragma once
// What orven-m42-cli prints: the register table, the JSON objects of a reading and the list of
// serial devices.

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meter/Decoder.h"
#include "platform/SerialPortList.h"
#include "platform/WallClock.h"
#include "text/Conversions.h"

namespace orven::cli {

// The link a reading came over, as a reading names it.
struct LinkName {
  std::string port;    // "COM3", or the path as given
  std::string device;  // the device path opened
  int baud = 0;
  int id = 0;
};

using text::oneLine;

struct TableLayout {
  bool header = false;         // a header line first: "ADDR  NAME  RAW  TEXT"
  std::size_t maxColumns = 0;  // a terminal's width to fit in; 0: no limit
};

// The register table: one line per register of `registers`, with address, description on one
// line, raw value and Info text, lined up by display width (text/DisplayWidth.h); the raw value
// and the text stand flush right, and no line ends in blanks. With `maxColumns` the
// descriptions are cut, each marked with "…", so that a line fits in it, but never to fewer
// than 10 columns.
std::string registerTable(const meter::RegisterRows& rows, std::span<const int> registers,
                          const TableLayout& layout = {});

// time, port, device, baud, id, and the registers: address, name, raw, value, unit, text.
nlohmann::ordered_json readingJson(const platform::LocalTime& time, const LinkName& link,
                                   const meter::RegisterRows& rows, std::span<const int> registers);

// One line of InfluxDB line protocol, for Telegraf's execd input: measurement orven_m42, tags
// port and address, a field per register named with its unit (the sensors by their names:
// voltage_V; the others by address: r0x000C_V), the scaled value with its decimals or the raw
// value as an integer, and the time in nanoseconds.
std::string influxLine(const platform::LocalTime& time, const LinkName& link,
                       const meter::RegisterRows& rows, std::span<const int> registers);

struct ListedPort {
  int comNumber = 0;  // 0: no COM number names it
  platform::SerialPortInfo info;
  bool mapped = false;  // the COM number is the user's mapping ([Ports]), not the naming rule's
};
std::string portTable(const std::vector<ListedPort>& ports);
nlohmann::ordered_json portsJson(const std::vector<ListedPort>& ports);

}  // namespace orven::cli
