#include "cli/Output.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "session/ReadingCsv.h"
#include "text/Conversions.h"

namespace orven::cli {

namespace {

// The code point of the UTF-8 character at `pos`, `length` bytes long (malformed: its byte).
char32_t codePoint(std::string_view text, std::size_t pos, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  switch (length) {
    case 2:
      return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
      return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    case 4:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
             (byte(3) & 0x3Fu);
    default:
      return byte(0);
  }
}

bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

void pad(std::string& line, std::string_view cell, std::size_t width) {
  line += cell;
  line.append(width - std::min(width, displayWidth(cell)), ' ');
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = text::utf8CharacterLength(text, pos);
    width += isWide(codePoint(text, pos, length)) ? 2 : 1;
    pos += length;
  }
  return width;
}

std::string oneLine(std::string_view text) {
  std::string line;
  bool inBreak = false;
  for (char c : text) {
    const bool lineBreak = c == '\r' || c == '\n';
    if (!lineBreak) {
      line += c;
    } else if (!inBreak) {
      line += ' ';
    }
    inBreak = lineBreak;
  }
  return line;
}

std::string registerTable(const meter::RegisterRows& rows, std::span<const int> registers) {
  std::vector<std::string> descriptions;
  std::size_t descriptionWidth = 0;
  std::size_t infoWidth = 0;
  for (int reg : registers) {
    const meter::RegisterRow& row = rows[static_cast<std::size_t>(reg)];
    descriptions.push_back(oneLine(row.description));
    descriptionWidth = std::max(descriptionWidth, displayWidth(descriptions.back()));
    infoWidth = std::max(infoWidth, displayWidth(row.info));
  }
  std::string table;
  for (std::size_t i = 0; i < registers.size(); ++i) {
    const meter::RegisterRow& row = rows[static_cast<std::size_t>(registers[i])];
    std::string line = row.addressText + "  ";
    pad(line, descriptions[i], descriptionWidth);
    line += "  ";
    const std::string raw = text::integerToText(row.raw);
    line.append(5 - raw.size(), ' ');
    line += raw;
    line += "  ";
    line.append(infoWidth - displayWidth(row.info), ' ');
    line += row.info;
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    table += line + '\n';
  }
  return table;
}

nlohmann::ordered_json readingJson(const platform::LocalTime& time, const LinkName& link,
                                   const meter::RegisterRows& rows,
                                   std::span<const int> registers) {
  nlohmann::ordered_json reading;
  reading["time"] = session::isoTime(time);
  reading["port"] = link.port;
  reading["device"] = link.device;
  reading["baud"] = link.baud;
  reading["id"] = link.id;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int reg : registers) {
    const meter::RegisterRow& row = rows[static_cast<std::size_t>(reg)];
    nlohmann::ordered_json item;
    item["address"] = row.address;
    item["name"] = row.description;
    item["raw"] = row.raw;
    item["value"] = row.value ? nlohmann::ordered_json(*row.value) : nlohmann::ordered_json();
    item["unit"] = row.unit;
    item["text"] = row.info;
    list.push_back(std::move(item));
  }
  reading["registers"] = std::move(list);
  return reading;
}

namespace {

std::string comText(const ListedPort& port) {
  return port.comNumber > 0 ? "COM" + text::integerToText(port.comNumber) : "-";
}

std::string comCell(const ListedPort& port) {
  return port.mapped ? comText(port) + " (mapped)" : comText(port);
}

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

std::string usbText(const platform::SerialPortInfo& info) {
  // Appended in place, without `"..." + std::string` temporaries: GCC 12 warns falsely about
  // those (-Wrestrict, GCC bug 105329) once inlined with Debian's hardening flags.
  std::string text;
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
    item["in_use"] = info.use == platform::PortUse::Unknown
                         ? nlohmann::ordered_json()
                         : nlohmann::ordered_json(info.use == platform::PortUse::Held);
    item["holder"] = info.holder;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace orven::cli
