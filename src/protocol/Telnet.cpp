#include "protocol/Telnet.h"

namespace orven::protocol::telnet {

namespace {

bool localAllowed(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPortOption;
}

bool remoteAllowed(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

}  // namespace

std::vector<std::uint8_t> escapeData(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  for (const std::uint8_t b : data) {
    out.push_back(b);
    if (b == kIac) {
      out.push_back(kIac);
    }
  }
  return out;
}

std::vector<std::uint8_t> comPortRequest(ComPortCommand command,
                                         std::span<const std::uint8_t> value) {
  std::vector<std::uint8_t> out{kIac, kSb, kComPortOption, static_cast<std::uint8_t>(command)};
  const std::vector<std::uint8_t> escaped = escapeData(value);
  out.insert(out.end(), escaped.begin(), escaped.end());
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

std::vector<std::uint8_t> setBaudRate(std::uint32_t baud) {
  const std::uint8_t value[4] = {
      static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
      static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
  return comPortRequest(ComPortCommand::SetBaudRate, value);
}

std::vector<std::uint8_t> purgeData(Purge buffers) {
  const std::uint8_t value[1] = {static_cast<std::uint8_t>(buffers)};
  return comPortRequest(ComPortCommand::PurgeData, value);
}

std::vector<std::uint8_t> openingRequests() {
  return {kIac, kWill, kComPortOption, kIac, kWill, kBinary, kIac, kDo, kBinary};
}

Decoder::Decoder() {
  m_local[kComPortOption].asked = true;
  m_local[kBinary].asked = true;
  m_remote[kBinary].asked = true;
}

void Decoder::feed(std::span<const std::uint8_t> bytes, Output& out) {
  for (const std::uint8_t b : bytes) {
    switch (m_state) {
      case State::Data:
        if (b == kIac) {
          m_state = State::Iac;
        } else {
          out.data.push_back(b);
        }
        break;
      case State::Iac:
        if (b == kIac) {
          out.data.push_back(b);
          m_state = State::Data;
        } else if (b >= kWill) {  // WILL, WONT, DO, DONT
          m_verb = b;
          m_state = State::Option;
        } else if (b == kSb) {
          m_sub.clear();
          m_subTooLong = false;
          m_state = State::Sub;
        } else {
          // NOP, data mark, break, go ahead, a stray SE or an unknown command: nothing to do.
          m_state = State::Data;
        }
        break;
      case State::Option:
        negotiate(m_verb, b, out);
        m_state = State::Data;
        break;
      case State::Sub:
        if (b == kIac) {
          m_state = State::SubIac;
        } else if (m_sub.size() < kLongestSubnegotiation) {
          m_sub.push_back(b);
        } else {
          // Too long to be an acknowledgement: dropped, and what follows is data again.
          m_state = State::Data;
        }
        break;
      case State::SubIac:
        if (b == kIac) {
          m_state = State::Sub;
          if (m_sub.size() < kLongestSubnegotiation) {
            m_sub.push_back(b);
          } else {
            m_state = State::Data;
          }
        } else if (b == kSe) {
          endSubnegotiation(out);
          m_state = State::Data;
        } else {
          // IAC and a command inside a subnegotiation that SE does not end: the subnegotiation is
          // dropped and the command taken as one (RFC 855 leaves it undefined).
          m_state = State::Iac;
          const std::uint8_t again[1] = {b};
          feed(again, out);
        }
        break;
    }
  }
}

void Decoder::negotiate(std::uint8_t verb, std::uint8_t option, Output& out) {
  const auto send = [&out, option](std::uint8_t answer) {
    out.answers.insert(out.answers.end(), {kIac, answer, option});
  };
  if (verb == kWill || verb == kWont) {
    Option& remote = m_remote[option];
    if (verb == kWill) {
      if (remote.enabled) {
        remote.asked = false;
      } else if (remoteAllowed(option)) {
        remote.enabled = true;
        if (!remote.asked) {
          send(kDo);
        }
        remote.asked = false;
      } else {
        send(kDont);
        remote.asked = false;
      }
    } else if (remote.enabled || remote.asked) {
      const bool wasAsked = remote.asked;
      remote = {};
      if (!wasAsked) {
        send(kDont);
      }
    }
    return;
  }
  Option& local = m_local[option];
  if (verb == kDo) {
    if (local.enabled) {
      local.asked = false;
    } else if (localAllowed(option)) {
      local.enabled = true;
      if (!local.asked) {
        send(kWill);
      }
      local.asked = false;
    } else {
      send(kWont);
    }
    if (option == kComPortOption) {
      m_comPort = ComPortState::Accepted;
    }
    return;
  }
  // DONT
  if (local.enabled || local.asked) {
    const bool wasAsked = local.asked;
    local = {};
    if (!wasAsked) {
      send(kWont);
    }
  }
  if (option == kComPortOption) {
    m_comPort = ComPortState::Refused;
  }
}

void Decoder::endSubnegotiation(Output& out) {
  if (m_sub.size() < 2 || m_sub[0] != kComPortOption || m_sub[1] <= kServerOffset) {
    return;
  }
  const std::uint8_t command = static_cast<std::uint8_t>(m_sub[1] - kServerOffset);
  switch (static_cast<ComPortCommand>(command)) {
    case ComPortCommand::SetBaudRate:
    case ComPortCommand::SetDataSize:
    case ComPortCommand::SetParity:
    case ComPortCommand::SetStopSize:
    case ComPortCommand::SetControl:
    case ComPortCommand::PurgeData:
      out.replies.push_back(
          {static_cast<ComPortCommand>(command), {m_sub.begin() + 2, m_sub.end()}});
      break;
    default:
      // Line and modem state notifications, signature, flow control suspend: not needed.
      break;
  }
}

}  // namespace orven::protocol::telnet
