/*
 * Serves the metrics text through a module loaded at run time, of which the program uses three C
 * functions. The first listen() loads it, starts a server and hands over the text published so
 * far; publish() then passes new texts straight on, and stop(), which the destructor also calls,
 * ends the server. m_server is the module's handle, null while no server runs.
 */
#include "platform/posix/HttplibMetricsServer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <filesystem>

namespace orven::platform::posix {

namespace {

struct Module {
  void* (*start)(const char*, int, int*, char*, std::size_t) = nullptr;
  void (*publish)(void*, const char*, std::size_t) = nullptr;
  void (*stop)(void*) = nullptr;
  std::string error;
};

// Beside the program (a build tree), else where the package installs it, relative to the
// program's folder: bin/../lib/orven-m42, whatever the prefix.
const Module& module() {
  // Initialised once, at the first call, and kept for the process: after a failed load, later
  // calls give the same error without another try.
  static const Module loaded = [] {
    Module m;
    std::error_code failed;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", failed).parent_path();
    if (failed) {
      m.error = "cannot tell where the program lies: ";
      m.error += failed.message();
      return m;
    }
    void* handle = nullptr;
    for (const std::filesystem::path& path :
         {folder / "orven-m42-metrics.so",
          folder.parent_path() / ORVEN_MODULE_DIR / "orven-m42-metrics.so"}) {
      handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) {
        break;
      }
      // The next path's reason overwrites this one, so the error reported is that of the last path
      // tried.
      m.error = ::dlerror();
    }
    if (handle == nullptr) {
      return m;
    }
    m.start = reinterpret_cast<decltype(m.start)>(::dlsym(handle, "orven_metrics_start"));
    m.publish = reinterpret_cast<decltype(m.publish)>(::dlsym(handle, "orven_metrics_publish"));
    m.stop = reinterpret_cast<decltype(m.stop)>(::dlsym(handle, "orven_metrics_stop"));
    if (m.start == nullptr || m.publish == nullptr || m.stop == nullptr) {
      m.error = "orven-m42-metrics.so lacks its functions";
      // listen() checks `start` alone, so it is cleared even when only another function is
      // missing.
      m.start = nullptr;
    }
    return m;
  }();
  return loaded;
}

}  // namespace

HttplibMetricsServer::~HttplibMetricsServer() {
  stop();
}

bool HttplibMetricsServer::listen(const std::string& host, int port, std::string& error) {
  const Module& m = module();
  if (m.start == nullptr) {
    error = m.error;
    return false;
  }
  std::array<char, 256> reason{};
  m_server = m.start(host.c_str(), port, &m_port, reason.data(), reason.size());
  if (m_server == nullptr) {
    error = reason.data();
    return false;
  }
  m.publish(m_server, m_pending.data(), m_pending.size());
  m_pending.clear();
  return true;
}

void HttplibMetricsServer::publish(std::string text) {
  if (m_server == nullptr) {
    // A later text replaces an earlier one; only the latest reaches the server.
    m_pending = std::move(text);
    return;
  }
  module().publish(m_server, text.data(), text.size());
}

void HttplibMetricsServer::stop() {
  if (m_server != nullptr) {
    module().stop(m_server);
    // Cleared so that a second stop(), such as the destructor's, does not free the server twice.
    m_server = nullptr;
  }
}

}  // namespace orven::platform::posix
