/*
 * Walks ports, baud rates and addresses in nested loops, opening the channel for each rate and
 * probing the addresses on it. The returns go through `end`, which closes the channel and records
 * the reason. The ports are a copy, as the rate in use is written into them before the hooks see
 * them.
 */
#include "session/Scan.h"

#include <algorithm>

#include "protocol/Requests.h"
#include "session/NetworkUrl.h"

namespace orven::session {

ScanResult scanMeters(SerialChannel& channel, MeterClient& client, const platform::EventLoop& loop,
                      std::vector<ScanPort> ports, const ScanOptions& options,
                      const ScanHooks& hooks) {
  ScanResult result;
  const auto end = [&](ScanEnd how) {
    channel.close();
    result.end = how;
    return result;
  };
  for (ScanPort& port : ports) {
    const std::variant<NetworkUrl, std::string> url = parseNetworkUrl(port.target.path);
    const NetworkUrl* network = std::get_if<NetworkUrl>(&url);
    const bool raw = network != nullptr && network->kind == NetworkKind::Raw;
    std::vector<int> bauds = options.bauds;
    // An empty list is left alone, since min_element() would then return an end iterator that must
    // not be dereferenced.
    if (raw && !bauds.empty()) {
      bauds = {*std::min_element(bauds.begin(), bauds.end())};
    }
    for (const int baud : bauds) {
      port.target.settings.baudRate = baud;
      if (!channel.open(port.target)) {
        hooks.openFailed(port);
        if (options.stopAtOpenFailure) {
          return end(ScanEnd::OpenFailed);
        }
        // Leaves the baud loop, so a port that failed to open is not tried at its remaining rates.
        break;
      }
      if (raw && hooks.addressesOnly) {
        hooks.addressesOnly(port);
      }
      // The first byte may take the frame silence beyond the wait.
      const std::chrono::milliseconds wait = options.wait + protocol::frameSilence(baud);
      for (const int id : options.ids) {
        hooks.probing(port, baud, id);
        const MeterClient::ReadResult probed = client.probe(static_cast<std::uint8_t>(id), wait);
        // Checked before the answer, so a reply that comes together with an interrupt is not
        // counted.
        if (loop.interruptRequested()) {
          return end(ScanEnd::Interrupted);
        }
        if (probed.answer == Answer::DeviceFailed) {
          // Gives up the remaining addresses at this rate; the next rate opens the port anew.
          break;
        }
        if (probed.answer != Answer::Replied) {
          continue;
        }
        ++result.found;
        if (!hooks.found(port, raw ? 0 : baud, id)) {
          return end(ScanEnd::Stopped);
        }
      }
    }
    channel.close();
  }
  return end(ScanEnd::Done);
}

}  // namespace orven::session
