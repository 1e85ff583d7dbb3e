#pragma once
// The MetricsServer on cpp-httplib: its own threads accept and answer scrapes from the text
// last published, under a mutex; the main thread only swaps the text.

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/MetricsServer.h"

namespace httplib {
class Server;
}

namespace orven::platform::posix {

class HttplibMetricsServer final : public MetricsServer {
 public:
  HttplibMetricsServer();
  ~HttplibMetricsServer() override;
  HttplibMetricsServer(const HttplibMetricsServer&) = delete;
  HttplibMetricsServer& operator=(const HttplibMetricsServer&) = delete;

  bool listen(const std::string& host, int port, std::string& error) override;
  int port() const override { return m_port; }
  void publish(std::string text) override;
  void stop() override;

 private:
  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
  std::mutex m_mutex;
  std::shared_ptr<const std::string> m_text;
};

}  // namespace orven::platform::posix
