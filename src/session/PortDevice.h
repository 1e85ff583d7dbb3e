#pragma once
// The device a port names, as one serial device: a network URL (socket://, rfc2217://) opens the
// network line, any other path the local serial device. The platforms hand this to the window's
// session and the command-line tool, so that every place a port is named takes both.

#include "platform/SerialDevice.h"

namespace orven::session {

class PortDevice final : public platform::SerialDevice {
 public:
  // Both must outlive this; their received-bytes and failed handlers are this one's.
  PortDevice(platform::SerialDevice& serial, platform::SerialDevice& network);

  // Closes whichever is open, then opens the one `path` is for.
  bool open(std::string_view path, const platform::LineSettings& settings) override;
  platform::OpenFailure lastOpenFailure() const override { return m_active->lastOpenFailure(); }
  void close() override;
  bool isOpen() const override { return m_active->isOpen(); }
  void purge() override { m_active->purge(); }
  void purgeInput() override { m_active->purgeInput(); }
  bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override {
    return m_active->write(bytes, timeout);
  }
  void onBytesReceived(std::function<void(std::span<const std::uint8_t>)> handler) override;
  void onFailed(std::function<void()> handler) override;

 private:
  platform::SerialDevice& m_serial;
  platform::SerialDevice& m_network;
  platform::SerialDevice* m_active;
};

}  // namespace orven::session
