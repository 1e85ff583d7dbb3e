#include "protocol/ReplyFramer.h"

#include <utility>

#include "protocol/ReadAllReply.h"

namespace orven::protocol {

ReplyFramer::Outcome ReplyFramer::accept(std::uint8_t byte) {
  if (m_dropping) {
    return Outcome::Dropped;
  }
  m_collected.push_back(byte);
  if (++m_counted < kReadAllReplyLength) {
    return Outcome::Collected;
  }
  // The buffers trade places, so that a steady stream of replies allocates nothing.
  std::swap(m_frame, m_collected);
  m_collected.clear();
  m_counted = 0;
  return Outcome::Complete;
}

void ReplyFramer::restart() {
  m_collected.clear();
  m_counted = 0;
  m_dropping = false;
}

void ReplyFramer::drop() {
  m_counted = 0;
  m_dropping = true;
}

}  // namespace orven::protocol
