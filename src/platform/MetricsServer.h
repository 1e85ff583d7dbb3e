#pragma once
// An HTTP endpoint that answers GET /metrics with the text it was last given, from a thread of
// its own: a scrape never waits for the line or the event loop, and never reads the meter.

#include <string>

namespace orven::platform {

class MetricsServer {
 public:
  virtual ~MetricsServer() = default;
  // Listens on `host` and `port` (0: a free one, which port() then tells) and serves from then
  // on. False, with `error` set, when it cannot.
  virtual bool listen(const std::string& host, int port, std::string& error) = 0;
  virtual int port() const = 0;
  // The body of the next scrapes (Prometheus text format 0.0.4); safe against a scrape being
  // answered meanwhile, which gets the old text or the new one whole.
  virtual void publish(std::string text) = 0;
  // Stops serving; a scrape under way is finished first.
  virtual void stop() = 0;
};

}  // namespace orven::platform
