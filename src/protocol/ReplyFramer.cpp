#include "protocol/ReplyFramer.h"

#include <utility>

#include "protocol/ReadAllReply.h"

namespace orven::protocol {

bool ReplyFramer::accept(std::uint8_t byte) {
  m_collected.push_back(byte);
  if (++m_counted < kReadAllReplyLength) {
    return false;
  }
  // The buffers trade places, so that a steady stream of replies allocates nothing.
  std::swap(m_frame, m_collected);
  m_collected.clear();
  m_counted = 0;
  return true;
}

void ReplyFramer::restart() {
  m_collected.clear();
  m_counted = 0;
}

}  // namespace orven::protocol
