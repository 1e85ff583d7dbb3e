// orven-m42-metrics.so: the HTTP server of `serve --metrics` on cpp-httplib, loaded by
// HttplibMetricsServer only when the metrics are served, so that no other start of the
// command-line tool loads cpp-httplib, OpenSSL and the shared C++ runtime. Its interface is C:
// the tool links its C++ runtime statically, and no C++ object crosses between the two.

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Server {
  httplib::Server http;
  std::thread thread;
  std::mutex mutex;
  std::shared_ptr<const std::string> text = std::make_shared<const std::string>();
};

void copyError(const char* text, char* error, std::size_t size) {
  if (size > 0) {
    std::snprintf(error, size, "%s", text);
  }
}

}  // namespace

extern "C" {

// Listens on `host` and `port` (0: a free one) and serves from a thread of its own; the port
// listened on in `bound`. Null, with the reason in `error`, when it cannot.
__attribute__((visibility("default"))) void* orven_metrics_start(const char* host, int port,
                                                                 int* bound, char* error,
                                                                 std::size_t errorSize) {
  auto server = std::make_unique<Server>();
  Server* self = server.get();
  server->http.Get("/metrics", [self](const httplib::Request&, httplib::Response& response) {
    std::shared_ptr<const std::string> text;
    {
      const std::lock_guard lock(self->mutex);
      text = self->text;
    }
    response.set_content(*text, "text/plain; version=0.0.4; charset=utf-8");
  });
  errno = 0;
  int listening = 0;
  if (port == 0) {
    listening = std::max(server->http.bind_to_any_port(host), 0);
  } else if (server->http.bind_to_port(host, port)) {
    listening = port;
  }
  if (listening == 0) {
    copyError(errno != 0 ? std::strerror(errno) : "cannot listen there", error, errorSize);
    return nullptr;
  }
  *bound = listening;
  server->thread = std::thread([self] { self->http.listen_after_bind(); });
  return server.release();
}

__attribute__((visibility("default"))) void orven_metrics_publish(void* handle, const char* text,
                                                                  std::size_t size) {
  auto* server = static_cast<Server*>(handle);
  auto next = std::make_shared<const std::string>(text, size);
  const std::lock_guard lock(server->mutex);
  server->text = std::move(next);
}

// Stops serving (a scrape under way is finished first) and frees the server.
__attribute__((visibility("default"))) void orven_metrics_stop(void* handle) {
  std::unique_ptr<Server> server(static_cast<Server*>(handle));
  server->http.stop();
  if (server->thread.joinable()) {
    server->thread.join();
  }
}
}
