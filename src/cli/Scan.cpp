#include "cli/Tool.h"

#include <algorithm>

#include "protocol/Requests.h"
#include "text/Conversions.h"

namespace orven::cli {

namespace {

// The COM numbers looked for when a listed device is named by its number.
constexpr int kHighestComNumber = 64;

}  // namespace

using std::chrono::milliseconds;
using text::integerToText;

int Tool::comNumberNaming(const platform::SerialPortInfo& info) const {
  for (int n = 1; n <= kHighestComNumber; ++n) {
    const std::string path = m_platform.ports.devicePath(n);
    if (!path.empty() && (path == info.path || path == info.byIdName)) {
      return n;
    }
  }
  return 0;
}

std::vector<ListedPort> Tool::listedPorts() const {
  std::vector<platform::MappedPort> mapped = m_platform.ports.mappedPorts();
  std::vector<ListedPort> listed;
  for (platform::SerialPortInfo& info : m_platform.portList.list()) {
    const auto mapping = std::find_if(mapped.begin(), mapped.end(), [&](const auto& port) {
      return port.path == info.path || (!info.byIdName.empty() && port.path == info.byIdName);
    });
    if (mapping != mapped.end()) {
      listed.push_back({mapping->comNumber, std::move(info), true});
      mapped.erase(mapping);
    } else {
      const int number = comNumberNaming(info);
      listed.push_back({number, std::move(info), false});
    }
  }
  // A mapped device the system does not list as serial (a pseudo-terminal, a link of the
  // user's, one unplugged) is listed after them, since a COM number reaches it.
  for (platform::MappedPort& port : mapped) {
    if (std::any_of(listed.begin(), listed.end(),
                    [&](const ListedPort& each) { return each.info.path == port.path; })) {
      continue;  // a second number for the same path
    }
    platform::SerialPortInfo info;
    info.path = std::move(port.path);
    listed.push_back({port.comNumber, std::move(info), true});
  }
  return listed;
}

int Tool::ports() {
  const std::vector<ListedPort> listed = listedPorts();
  if (formatOr(Format::Table, Format::Json) == Format::Table) {
    out() << portTable(listed);
  } else {
    out() << portsJson(listed).dump(2) << '\n';
  }
  return outputWritten() ? kDone : kDeviceError;
}

int Tool::scan() {
  std::vector<ScanPort> ports;
  if (m_inv.allPorts) {
    for (const ListedPort& port : listedPorts()) {
      session::PortTarget t;
      t.portNumber = port.comNumber;
      t.path = port.info.path;
      ports.push_back(
          {port.comNumber > 0 ? "COM" + integerToText(port.comNumber) : port.info.path, t});
    }
  } else {
    if (const int failed = resolveLink(); failed != kDone) {
      return failed;
    }
    ports.push_back({m_link.port, m_target});
  }
  const bool progress = m_platform.errIsTerminal;
  int found = 0;
  int exitCode = kNoAnswer;
  for (ScanPort& port : ports) {
    for (int baud : m_inv.bauds) {
      port.target.settings.baudRate = baud;
      if (!m_channel.open(port.target)) {
        clearProgress(progress);
        const int failed = openFailure(
            port.name == port.target.path ? port.name : port.name + " (" + port.target.path + ")");
        if (!m_inv.allPorts) {
          return failed;
        }
        break;
      }
      // The first byte may take the frame silence beyond the wait.
      const milliseconds wait = milliseconds(m_inv.waitMs) + protocol::frameSilence(baud);
      for (int id : m_inv.ids) {
        if (progress) {
          m_platform.err << "\rscanning " << port.name << " at " << baud << " baud: address " << id
                         << "   " << std::flush;
        }
        const session::MeterClient::ReadResult result =
            m_client.probe(static_cast<std::uint8_t>(id), wait);
        if (m_platform.loop.interruptRequested()) {
          clearProgress(progress);
          m_channel.close();
          return found > 0 ? kDone : kNoAnswer;
        }
        if (result.answer == session::Answer::DeviceFailed) {
          break;
        }
        if (result.answer != session::Answer::Replied) {
          continue;
        }
        clearProgress(progress);
        ++found;
        exitCode = kDone;
        if (!reportFound(port, baud, id)) {
          m_channel.close();
          return kDeviceError;
        }
        if (m_inv.first) {
          m_channel.close();
          return kDone;
        }
      }
    }
    m_channel.close();
  }
  clearProgress(progress);
  if (found == 0) {
    err() << "no meter found\n";
  }
  return exitCode;
}

void Tool::clearProgress(bool progress) {
  if (progress) {
    m_platform.err << "\r\x1b[K" << std::flush;
  }
}

bool Tool::reportFound(const ScanPort& port, int baud, int id) {
  if (m_inv.format.value_or(Format::Text) == Format::Jsonl) {
    nlohmann::ordered_json meter;
    meter["port"] = port.name;
    meter["device"] = port.target.path;
    meter["baud"] = baud;
    meter["id"] = id;
    out() << meter.dump() << '\n';
  } else {
    out() << "found: port " << port.name << ", device " << port.target.path << ", baud " << baud
          << ", id " << id << '\n';
  }
  return outputWritten();
}

}  // namespace orven::cli
