#pragma once
// The MetricsServer of the command-line tool on Linux: cpp-httplib in the module
// orven-m42-metrics.so, loaded at the first listen() (beside the program in a build, else from
// the installed library folder), whose threads answer the scrapes from the text last
// published.

#include <string>

#include "platform/MetricsServer.h"

namespace orven::platform::posix {

class HttplibMetricsServer final : public MetricsServer {
 public:
  HttplibMetricsServer() = default;
  ~HttplibMetricsServer() override;
  HttplibMetricsServer(const HttplibMetricsServer&) = delete;
  HttplibMetricsServer& operator=(const HttplibMetricsServer&) = delete;

  bool listen(const std::string& host, int port, std::string& error) override;
  int port() const override { return m_port; }
  void publish(std::string text) override;
  void stop() override;

 private:
  void* m_server = nullptr;
  int m_port = 0;
  std::string m_pending;  // published before the server listens
};

}  // namespace orven::platform::posix
