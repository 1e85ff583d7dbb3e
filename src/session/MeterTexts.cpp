/*
 * Builds the texts about the link and about rejected replies as plain strings, with no state kept
 * between calls. The sentence for a lost device that is retried extends the plain one, so both
 * begin alike.
 */
#include "session/MeterTexts.h"

#include "protocol/ReplyCheck.h"
#include "text/Conversions.h"

namespace orven::session {

// Names the device in brackets only where it differs from the port; equal names give the port
// alone.
std::string linkText(std::string_view port, std::string_view device) {
  std::string text(port);
  if (device != port) {
    text += " (";
    text += device;
    text += ')';
  }
  return text;
}

std::string deviceGoneText(std::string_view link) {
  return std::string(link) + ": the device is gone";
}

std::string deviceReconnectingText(std::string_view link) {
  return deviceGoneText(link) + "; reconnecting when it returns";
}

std::string deviceBackText(std::string_view link) {
  return std::string(link) + ": the device is back";
}

std::string rejectionText(Rejection rejection, std::uint8_t exceptionCode) {
  switch (rejection) {
    case Rejection::OtherAddress:
      return "the reply came from another address";
    case Rejection::OtherFunction:
      return "the reply has another function code";
    case Rejection::ByteCount:
      return "the reply has a wrong byte count";
    // The code is used in this case alone. An unnamed code yields just its number, without empty
    // brackets.
    case Rejection::Exception: {
      const std::string_view name = protocol::exceptionName(exceptionCode);
      return "exception " + text::integerToText(exceptionCode) +
             (name.empty() ? std::string() : " (" + std::string(name) + ")");
    }
    case Rejection::EchoDiffers:
      return "the echo differs from the request";
    case Rejection::CutShort:
      return "cut short";
    case Rejection::BadCrc:
    case Rejection::None:
      break;
  }
  return "bad CRC";
}

}  // namespace orven::session
