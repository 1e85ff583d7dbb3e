#include "session/MeterSettings.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "meter/Decoder.h"
#include "meter/RegisterMap.h"
#include "meter/Settings.h"
#include "session/ReadingCsv.h"
#include "text/Conversions.h"

namespace orven::session {

using text::integerToText;

namespace {

using Json = nlohmann::ordered_json;

// An input iterator over the text that keeps, where the parser can see it, how far the parser
// has read: at a key the lexer has read just up to the key's closing quote, so the line of the
// key is the number of line breaks before that point, plus one.
class TrackedChar {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedChar(const char* at, const char** furthest) : m_at(at), m_furthest(furthest) {}
  reference operator*() const { return *m_at; }
  TrackedChar& operator++() {
    *m_furthest = ++m_at;
    return *this;
  }
  TrackedChar operator++(int) {
    TrackedChar before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedChar& other) const { return m_at == other.m_at; }

 private:
  const char* m_at;
  const char** m_furthest;
};

int lineAt(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 +
         static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

// Where the keys of the file stand: the top level's, and each register entry's.
struct KeyLines {
  std::map<std::string, int> top;
  std::vector<int> entries;  // the line of each entry's "{"
  std::vector<std::map<std::string, int>> entryKeys;
};

std::optional<int> registerOf(const Json& address) {
  if (address.is_number_unsigned()) {
    const auto n = address.get<std::uint64_t>();
    return n < 0x10000 ? std::optional<int>(static_cast<int>(n)) : std::nullopt;
  }
  if (!address.is_string()) {
    return std::nullopt;
  }
  const std::string text = address.get<std::string>();
  if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    return std::nullopt;
  }
  int value = 0;
  for (char c : text.substr(2)) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

std::string notSettingText(int reg, bool includeCalibration) {
  const std::string name = meter::addressText(reg);
  if (reg < 0 || reg >= meter::kRegisterCount) {
    return name + " is no register of the meter";
  }
  const meter::SettingRule& rule = meter::kSettingRules[static_cast<std::size_t>(reg)];
  if (rule.kind == meter::SettingKind::Calibration && !includeCalibration) {
    return name + " is a calibration register (" + std::string(rule.why) +
           "), taken only when calibration is included";
  }
  return name + " is not a setting: " + std::string(rule.why);
}

}  // namespace

std::string settingsFileText(const platform::LocalTime& time, const protocol::ReadAllReply& reply,
                             bool includeCalibration) {
  const meter::RegisterRows rows = meter::decodeReply(reply);
  Json file;
  file["format"] = kSettingsFormat;
  file["version"] = kSettingsVersion;
  file["time"] = isoTime(time);
  file["source"] = {{"address", reply.address},
                    {"serial", meter::serialNumberText(reply.registers)}};
  Json registers = Json::array();
  for (const meter::RegisterRow& row : rows) {
    if (!meter::isSetting(row.address, includeCalibration)) {
      continue;
    }
    registers.push_back({{"address", row.addressText},
                         {"name", text::oneLine(row.description)},
                         {"raw", row.raw},
                         {"value", row.info}});
  }
  file["registers"] = std::move(registers);
  return file.dump(2) + "\n";
}

std::vector<int> settingsAboveLimit(const protocol::ReadAllReply& reply, bool includeCalibration) {
  std::vector<int> above;
  for (int reg = 0; reg < meter::kRegisterCount; ++reg) {
    const auto i = static_cast<std::size_t>(reg);
    if (meter::isSetting(reg, includeCalibration) &&
        reply.registers[i] > meter::kRegisters[i].writeLimit) {
      above.push_back(reg);
    }
  }
  return above;
}

SettingsRead parseSettingsFile(std::string_view text, bool includeCalibration) {
  SettingsRead result;
  const auto problem = [&result](int line, std::string message) {
    result.problems.push_back({line, std::move(message)});
  };
  KeyLines lines;
  const char* furthest = text.data();
  std::string topKey;
  int lastKeyLine = 1;
  const auto lineNow = [&] {
    return lineAt(text, static_cast<std::size_t>(furthest - text.data()));
  };
  const Json::parser_callback_t note = [&](int depth, nlohmann::json::parse_event_t event,
                                           Json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::key) {
      lastKeyLine = lineNow();
    }
    if (event == Event::key && depth == 1) {
      topKey = parsed.get<std::string>();
      lines.top.emplace(topKey, lineNow());
    } else if (event == Event::object_start && depth == 2 && topKey == "registers") {
      lines.entries.push_back(lineNow());
      lines.entryKeys.emplace_back();
    } else if (event == Event::key && depth == 3 && topKey == "registers" &&
               !lines.entryKeys.empty()) {
      lines.entryKeys.back().emplace(parsed.get<std::string>(), lineNow());
    }
    return true;
  };
  Json json;
  try {
    json = Json::parse(TrackedChar(text.data(), &furthest),
                       TrackedChar(text.data() + text.size(), &furthest), note);
  } catch (const nlohmann::json::parse_error& error) {
    // The parser's own words without its prefix and position: the line is said first.
    std::string what = error.what();
    if (const std::size_t column = what.find("column "); column != std::string::npos) {
      if (const std::size_t colon = what.find(": ", column); colon != std::string::npos) {
        what.erase(0, colon + 2);
      }
    }
    problem(lineAt(text, error.byte > 0 ? error.byte - 1 : 0), "not JSON: " + what);
    return result;
  } catch (const nlohmann::json::exception& error) {
    // A number too large for any type (out_of_range), found once the parser has read past it,
    // by an unknown number of characters: the line of the key it is the value of.
    std::string what = error.what();
    what.erase(0, what.find("] ") == std::string::npos ? 0 : what.find("] ") + 2);
    problem(lastKeyLine, "not JSON: " + what);
    return result;
  }
  const auto topLine = [&lines](const std::string& key) {
    const auto found = lines.top.find(key);
    return found != lines.top.end() ? found->second : 1;
  };
  if (!json.is_object()) {
    problem(1, "not a settings file: no JSON object");
    return result;
  }
  if (!json.contains("format") || json["format"] != kSettingsFormat) {
    problem(topLine("format"),
            "not a settings file: \"format\" is not \"" + std::string(kSettingsFormat) + "\"");
    return result;
  }
  if (!json.contains("version") || json["version"] != kSettingsVersion) {
    problem(topLine("version"),
            "format version " + (json.contains("version") ? json["version"].dump() : "none") +
                " is not known (this tool reads version " + integerToText(kSettingsVersion) + ")");
    return result;
  }
  const auto registers = json.find("registers");
  if (registers == json.end() || !registers->is_array()) {
    problem(topLine("registers"), "\"registers\" is not a list");
    return result;
  }
  SettingsFile file;
  if (const auto time = json.find("time"); time != json.end() && time->is_string()) {
    file.time = time->get<std::string>();
  }
  if (const auto source = json.find("source"); source != json.end() && source->is_object()) {
    if (const auto address = source->find("address");
        address != source->end() && address->is_number_unsigned()) {
      file.sourceAddress = address->get<int>();
    }
    if (const auto serial = source->find("serial");
        serial != source->end() && serial->is_string()) {
      file.serial = serial->get<std::string>();
    }
  }
  std::map<int, int> firstLine;  // register -> the line it was first given on
  for (std::size_t i = 0; i < registers->size(); ++i) {
    const Json& entry = (*registers)[i];
    const int entryLine = i < lines.entries.size() ? lines.entries[i] : topLine("registers");
    const auto keyLine = [&](const std::string& key) {
      if (i < lines.entryKeys.size()) {
        if (const auto found = lines.entryKeys[i].find(key); found != lines.entryKeys[i].end()) {
          return found->second;
        }
      }
      return entryLine;
    };
    if (!entry.is_object() || !entry.contains("address")) {
      problem(entryLine, "a register without \"address\"");
      continue;
    }
    const std::optional<int> reg = registerOf(entry["address"]);
    if (!reg) {
      problem(keyLine("address"), "\"address\" " + entry["address"].dump() +
                                      " is no register address such as \"0x0009\"");
      continue;
    }
    const std::string name = meter::addressText(*reg);
    if (!meter::isSetting(*reg, includeCalibration)) {
      problem(keyLine("address"), notSettingText(*reg, includeCalibration));
      continue;
    }
    if (const auto [first, inserted] = firstLine.emplace(*reg, keyLine("address")); !inserted) {
      problem(keyLine("address"),
              name + " is listed twice (first on line " + integerToText(first->second) + ")");
      continue;
    }
    if (!entry.contains("raw") || !entry["raw"].is_number_integer()) {
      problem(entry.contains("raw") ? keyLine("raw") : entryLine,
              name + ": \"raw\" is not a whole number");
      continue;
    }
    // An unsigned number beyond the signed range is above every limit all the same.
    const std::int64_t raw = entry["raw"].is_number_unsigned()
                                 ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                       entry["raw"].get<std::uint64_t>(), 1u << 20))
                                 : entry["raw"].get<std::int64_t>();
    const std::uint16_t limit = meter::kRegisters[static_cast<std::size_t>(*reg)].writeLimit;
    if (raw < 0 || raw > limit) {
      // The number as written: one beyond the signed range was held at 2^20 above.
      problem(keyLine("raw"),
              name + ": " + entry["raw"].dump() +
                  (raw < 0 ? " is negative" : " is above the write limit " + integerToText(limit)));
      continue;
    }
    file.values.push_back({*reg, static_cast<std::uint16_t>(raw), keyLine("address")});
  }
  if (result.problems.empty()) {
    result.file = std::move(file);
  }
  return result;
}

std::vector<SettingValue> inWriteOrder(const SettingsFile& file) {
  std::vector<SettingValue> ordered;
  for (int reg : meter::settingsInWriteOrder(true)) {
    for (const SettingValue& value : file.values) {
      if (value.reg == reg) {
        ordered.push_back(value);
      }
    }
  }
  return ordered;
}

std::vector<SettingChange> settingChanges(const SettingsFile& file,
                                          const protocol::ReadAllReply& reply) {
  std::vector<SettingChange> changes;
  for (const SettingValue& value : inWriteOrder(file)) {
    const std::uint16_t held = reply.registers[static_cast<std::size_t>(value.reg)];
    if (held != value.raw) {
      changes.push_back({value.reg, held, value.raw});
    }
  }
  return changes;
}

}  // namespace orven::session
