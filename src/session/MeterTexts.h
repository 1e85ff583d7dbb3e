#pragma once
// The sentences a user reads about the link and the meter's answers, in the window's tooltip,
// on the command line and in the MQTT bridge's log alike: each is built here once.

#include <cstdint>
#include <string>
#include <string_view>

#include "session/MeterClient.h"

namespace orven::session {

// How the command-line tool names a link: "COM3 (/dev/ttyUSB0)", or the path alone when the
// user named the device by its path. (The window always names both: "COM1 (COM1)" on Windows.)
std::string linkText(std::string_view port, std::string_view device);

// "COM3 (/dev/ttyUSB0): the device is gone", once a line failed.
std::string deviceGoneText(std::string_view link);
// "...: the device is gone; reconnecting when it returns", while it is tried again.
std::string deviceReconnectingText(std::string_view link);
// "...: the device is back", once it opened again.
std::string deviceBackText(std::string_view link);

// Why a reply was rejected: "bad CRC", "exception 2 (illegal data address)", "cut short" ...
std::string rejectionText(Rejection rejection, std::uint8_t exceptionCode);
// The same for the client's last rejected reply.
inline std::string lastRejectionText(const MeterClient& client) {
  return rejectionText(client.lastRejection(), client.lastExceptionCode());
}

}  // namespace orven::session
