#include "platform/posix/HttplibMetricsServer.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>

namespace orven::platform::posix {

HttplibMetricsServer::HttplibMetricsServer() : m_text(std::make_shared<const std::string>()) {}

HttplibMetricsServer::~HttplibMetricsServer() {
  stop();
}

bool HttplibMetricsServer::listen(const std::string& host, int port, std::string& error) {
  // Made only here: the other subcommands never pay for it.
  m_server = std::make_unique<httplib::Server>();
  m_server->Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
    std::shared_ptr<const std::string> text;
    {
      const std::lock_guard lock(m_mutex);
      text = m_text;
    }
    response.set_content(*text, "text/plain; version=0.0.4; charset=utf-8");
  });
  errno = 0;
  if (port == 0) {
    m_port = m_server->bind_to_any_port(host);
    if (m_port < 0) {
      m_port = 0;
    }
  } else if (m_server->bind_to_port(host, port)) {
    m_port = port;
  }
  if (m_port == 0) {
    error = errno != 0 ? std::strerror(errno) : "cannot listen there";
    return false;
  }
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  return true;
}

void HttplibMetricsServer::publish(std::string text) {
  auto next = std::make_shared<const std::string>(std::move(text));
  const std::lock_guard lock(m_mutex);
  m_text = std::move(next);
}

void HttplibMetricsServer::stop() {
  if (m_thread.joinable()) {
    m_server->stop();
    m_thread.join();
  }
}

}  // namespace orven::platform::posix
