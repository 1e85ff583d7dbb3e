/*
 * Turns readings and port lists into text or JSON values and returns them; nothing here writes to
 * a stream or keeps state between calls. Both tables collect or measure their cells first and lay
 * out lines afterwards through pad(), so that columns line up by display width and not by bytes.
 * The functions that take `registers` use its entries as indices into `rows`, in the order given,
 * so the caller decides both the selection and its order and must pass only valid register
 * numbers.
 */
#include "cli/Output.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "meter/RegisterMap.h"
#include "meter/Sensors.h"
#include "session/ReadingCsv.h"
#include "text/Conversions.h"
#include "text/DisplayWidth.h"

namespace orven::cli {

namespace {

using text::displayWidth;

// The min() keeps the unsigned subtraction from wrapping: a cell of 12 columns in a width of 8
// gets 0 blanks and runs over, it is not cut.
void pad(std::string& line, std::string_view cell, std::size_t width) {
  line += cell;
  line.append(width - std::min(width, displayWidth(cell)), ' ');
}

}  // namespace

std::string registerTable(const meter::RegisterRows& rows, std::span<const int> registers,
                          const TableLayout& layout) {
  constexpr std::string_view kAddressTitle = "ADDR";
  constexpr std::string_view kNameTitle = "NAME";
  constexpr std::string_view kRawTitle = "RAW";
  constexpr std::string_view kTextTitle = "TEXT";
  constexpr std::size_t kAddressWidth = 6;  // "0x0029"
  constexpr std::size_t kRawWidth = 5;      // "65535"
  constexpr std::size_t kGap = 2;
  // The narrowest the description column is cut to, however narrow the terminal.
  constexpr std::size_t kNarrowestName = 10;

  // Filled in the order of `registers`, so descriptions[i] belongs to registers[i] when the lines
  // are built below.
  std::vector<std::string> descriptions;
  std::size_t descriptionWidth = 0;
  std::size_t infoWidth = 0;
  for (int reg : registers) {
    const meter::RegisterRow& row = rows[static_cast<std::size_t>(reg)];
    descriptions.push_back(text::oneLine(row.description));
    descriptionWidth = std::max(descriptionWidth, displayWidth(descriptions.back()));
    infoWidth = std::max(infoWidth, displayWidth(row.info));
  }
  if (layout.maxColumns > 0) {
    // Only the descriptions give way; the title of the last column may stand out beyond it.
    const std::size_t others =
        kAddressWidth + 3 * kGap + kRawWidth + std::max(infoWidth, kTextTitle.size());
    // With a widest text of 8 columns the fixed part takes 6 + 6 + 5 + 8 = 25, so a terminal of 80
    // leaves 55 for the descriptions. The comparison keeps the unsigned difference from wrapping
    // where the terminal is narrower than the fixed part.
    const std::size_t room = layout.maxColumns > others ? layout.maxColumns - others : 0;
    if (descriptionWidth > room) {
      // The inner min() keeps short descriptions from being widened: with room for 4, a width of
      // 30 becomes 10, but a width of 7 stays 7. In both cases the line is then wider than the
      // terminal.
      descriptionWidth = std::max(room, std::min(descriptionWidth, kNarrowestName));
      for (std::string& description : descriptions) {
        description = text::cutToWidth(description, descriptionWidth);
      }
    }
  }

  // Lays out the header and the registers alike, so the titles get the alignment of their columns.
  // It needs the final descriptionWidth, so it is called only after the cutting above.
  const auto line = [&](std::string_view address, std::string_view description,
                        std::string_view raw, std::string_view info) {
    std::string joined;
    pad(joined, address, kAddressWidth + kGap);
    pad(joined, description, descriptionWidth + kGap);
    // Bytes can be counted here, since digits and the title are ASCII: "7" gets 4 blanks before
    // it, "RAW" gets 2.
    joined.append(kRawWidth - std::min(kRawWidth, raw.size()), ' ');
    joined += raw;
    // The gap is added before the subtraction, so a title wider than the column still stands
    // apart: with infoWidth 3, "TEXT" gets 2 + 3 - 3 = 2 blanks and ends one column further right.
    joined.append(kGap + infoWidth - std::min(infoWidth, displayWidth(info)), ' ');
    joined += info;
    // A register with an empty text would otherwise end in the blanks of its last column.
    while (!joined.empty() && joined.back() == ' ') {
      joined.pop_back();
    }
    return joined + '\n';
  };
  std::string table = layout.header ? line(kAddressTitle, kNameTitle, kRawTitle, kTextTitle) : "";
  for (std::size_t i = 0; i < registers.size(); ++i) {
    const meter::RegisterRow& row = rows[static_cast<std::size_t>(registers[i])];
    table += line(row.addressText, descriptions[i], text::integerToText(row.raw), row.info);
  }
  return table;
}

nlohmann::ordered_json readingJson(const platform::LocalTime& time, const LinkName& link,
                                   const meter::RegisterRows& rows,
                                   std::span<const int> registers) {
  // An ordered_json keeps the order of insertion, so the order of these assignments is the order
  // of the keys in the output.
  nlohmann::ordered_json reading;
  reading["time"] = session::isoTime(time);
  reading["port"] = link.port;
  reading["device"] = link.device;
  reading["baud"] = link.baud;
  reading["id"] = link.id;
  // Made an array from the start: a default-constructed value is null, and an empty `registers`
  // would leave it so instead of giving [].
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int reg : registers) {
    const meter::RegisterRow& row = rows[static_cast<std::size_t>(reg)];
    nlohmann::ordered_json item;
    item["address"] = row.address;
    item["name"] = row.description;
    item["raw"] = row.raw;
    // A register without a scaled value gets null, so the key is there for each register and "raw"
    // still holds its content.
    item["value"] = row.value ? nlohmann::ordered_json(*row.value) : nlohmann::ordered_json();
    item["unit"] = row.unit;
    item["text"] = row.info;
    list.push_back(std::move(item));
  }
  reading["registers"] = std::move(list);
  return reading;
}

namespace {

// A tag value of line protocol: commas, equals signs and blanks escaped.
std::string influxTag(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    if (c == ',' || c == '=' || c == ' ') {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

// A field key: letters, digits and _ only, the units spelled so.
std::string influxField(int reg) {
  std::string key;
  // The loop runs on after a match, so if two sensors named the same register the later one would
  // give the key.
  for (const meter::Sensor& sensor : meter::kSensors) {
    if (sensor.reg == reg) {
      key = sensor.object;
    }
  }
  // A register that no sensor names gets its address behind an r, which with the unit gives keys
  // such as r0x000C_V.
  if (key.empty()) {
    key = "r";
    key += meter::addressText(reg);
  }
  // The degree sign and % do not belong in a key and are spelled out. Other units are appended
  // unchanged, so a new unit with characters beyond letters and digits needs a branch of its own
  // here.
  const std::string_view unit = meter::kRegisters[static_cast<std::size_t>(reg)].unit;
  if (unit == "\u2103") {
    key += "_degC";
  } else if (unit == "%") {
    key += "_percent";
  } else if (!unit.empty()) {
    key += "_";
    key += unit;
  }
  return key;
}

}  // namespace

// Needs at least one register, since line protocol asks for a field between the tags and the time.
std::string influxLine(const platform::LocalTime& time, const LinkName& link,
                       const meter::RegisterRows& rows, std::span<const int> registers) {
  std::string line = "orven_m42,port=";
  line += influxTag(link.port);
  line += ",address=";
  line += text::integerToText(link.id);
  // A blank sets the first field off from the tags and commas part the later ones: `address=1
  // a=2.5,b=7i`.
  char separator = ' ';
  for (int reg : registers) {
    const meter::RegisterRow& row = rows[static_cast<std::size_t>(reg)];
    line += separator;
    line += influxField(reg);
    line += '=';
    if (row.value) {
      line += session::valueText(row);
    } else {
      line += text::integerToText(row.raw);
      // The suffix makes the number an integer in line protocol; without it the field would be
      // taken as a float.
      line += 'i';
    }
    separator = ',';
  }
  const auto since = time.utc.time_since_epoch();
  line += ' ';
  line += text::integerToText(since.count());
  // The zeros turn milliseconds into nanoseconds as text: 1500 becomes 1500000000. This holds only
  // while time.utc counts in milliseconds.
  line += "000000\n";
  return line;
}

namespace {

std::string comText(const ListedPort& port) {
  return port.comNumber > 0 ? "COM" + text::integerToText(port.comNumber) : "-";
}

std::string comCell(const ListedPort& port) {
  return port.mapped ? comText(port) + " (mapped)" : comText(port);
}

// Unknown leaves the switch for the "?" at the end, so a port whose use could not be told is not
// shown as free.
std::string useText(const platform::SerialPortInfo& info) {
  switch (info.use) {
    case platform::PortUse::Free:
      return "free";
    case platform::PortUse::Held:
      return info.holder.empty() ? "in use" : "in use by " + info.holder;
    case platform::PortUse::Unknown:
      break;
  }
  return "?";
}

// Joins what is known of the device: vendor V, product P, ids 1234 and 5678 and serial number S9
// give "V P [1234:5678], serial S9". The product id is shown only along with a vendor id, and a
// device without any of these gives "-".
std::string usbText(const platform::SerialPortInfo& info) {
  // Appended in place, without `"..." + std::string` temporaries: GCC 12 warns falsely about
  // those (-Wrestrict, GCC bug 105329) once inlined with Debian's hardening flags.
  std::string text;
  // The separator goes in only behind earlier text, so a missing vendor leaves no blank at the
  // front.
  const auto add = [&text](std::string_view separator, std::string_view part) {
    if (!text.empty()) {
      text += separator;
    }
    text += part;
  };
  for (const std::string* part : {&info.vendor, &info.product}) {
    if (!part->empty()) {
      add(" ", *part);
    }
  }
  if (!info.vendorId.empty()) {
    add(" ", "[");
    text += info.vendorId;
    text += ':';
    text += info.productId;
    text += ']';
  }
  if (!info.serialNumber.empty()) {
    add(", ", "serial ");
    text += info.serialNumber;
  }
  return text.empty() ? "-" : text;
}

}  // namespace

std::string portTable(const std::vector<ListedPort>& ports) {
  const std::vector<std::string> titles{"COM", "DEVICE", "IN USE", "BY-ID", "USB"};
  // The titles are the first row, so they count towards the widths and are laid out like the rest.
  // A row may not have more cells than there are titles, because `widths` has one entry for each
  // title.
  std::vector<std::vector<std::string>> cells{titles};
  for (const ListedPort& port : ports) {
    cells.push_back({comCell(port), port.info.path, useText(port.info),
                     port.info.byIdName.empty() ? "-" : port.info.byIdName, usbText(port.info)});
  }
  std::vector<std::size_t> widths(titles.size(), 0);
  for (const auto& row : cells) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], displayWidth(row[c]));
    }
  }
  std::string table;
  for (const auto& row : cells) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The last column gets width 0 and so no padding; the others are filled to their widest cell
      // plus 2 blanks.
      pad(line, row[c], c + 1 < row.size() ? widths[c] + 2 : 0);
    }
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    table += line + '\n';
  }
  return table;
}

nlohmann::ordered_json portsJson(const std::vector<ListedPort>& ports) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ListedPort& port : ports) {
    const platform::SerialPortInfo& info = port.info;
    nlohmann::ordered_json item;
    // Null where no COM number names the port, not the "-" that the table shows.
    item["com"] =
        port.comNumber > 0 ? nlohmann::ordered_json(comText(port)) : nlohmann::ordered_json();
    item["mapped"] = port.mapped;
    item["device"] = info.path;
    item["by_id"] = info.byIdName;
    item["vendor"] = info.vendor;
    item["product"] = info.product;
    item["serial"] = info.serialNumber;
    item["vendor_id"] = info.vendorId;
    item["product_id"] = info.productId;
    // Null where the use is unknown, so that false says the port was found free.
    item["in_use"] = info.use == platform::PortUse::Unknown
                         ? nlohmann::ordered_json()
                         : nlohmann::ordered_json(info.use == platform::PortUse::Held);
    item["holder"] = info.holder;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace orven::cli
