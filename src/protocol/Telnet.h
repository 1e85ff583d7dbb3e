#pragma once
// Telnet (RFC 854/855) with the COM-PORT-OPTION (RFC 2217), from the client's side, as pure
// code over bytes: the requests a client sends to set the far serial port, the escaping of data,
// and a decoder that takes what the server sends apart into data, answers to its option
// negotiation and the server's acknowledgements. No I/O.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orven::protocol::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// The COM-PORT-OPTION commands a client sends; the server answers each with its number + 100.
enum class ComPortCommand : std::uint8_t {
  SetBaudRate = 1,
  SetDataSize = 2,
  SetParity = 3,
  SetStopSize = 4,
  SetControl = 5,
  PurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;

// SET-PARITY and SET-CONTROL values used here; PURGE-DATA's three buffers.
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kControlNoFlowControl = 1;
inline constexpr std::uint8_t kControlRtsOn = 11;
enum class Purge : std::uint8_t { Receive = 1, Transmit = 2, Both = 3 };

// `data` with each 0xFF doubled, as data goes on a telnet connection.
std::vector<std::uint8_t> escapeData(std::span<const std::uint8_t> data);

// IAC SB COM-PORT-OPTION <command> <value, 0xFF doubled> IAC SE.
std::vector<std::uint8_t> comPortRequest(ComPortCommand command,
                                         std::span<const std::uint8_t> value);
// SET-BAUDRATE with the rate as four bytes, most significant first.
std::vector<std::uint8_t> setBaudRate(std::uint32_t baud);
std::vector<std::uint8_t> purgeData(Purge buffers);

// What a client sends first: WILL COM-PORT-OPTION, and binary both ways (so that no byte of a
// frame is taken for a line end).
std::vector<std::uint8_t> openingRequests();

// A server's acknowledgement of a COM-PORT-OPTION command: the command it answers and the value.
struct ComPortReply {
  ComPortCommand command;
  std::vector<std::uint8_t> value;
};

// Where the negotiation of COM-PORT-OPTION stands.
enum class ComPortState { Asked, Accepted, Refused };

// The client side of a telnet connection, fed what the server sends. Options are negotiated as
// RFC 855 says, answering only a request that changes an option's state (so two sides never
// loop): the client agrees to binary and suppress-go-ahead either way and to COM-PORT-OPTION
// on its side, and refuses every other option (echo included: a server echoing requests would
// put them among the replies). Subnegotiations of other options, commands other than option
// negotiation and a lone IAC before an unknown byte are dropped; a subnegotiation longer than
// kLongestSubnegotiation is dropped and data follows again.
class Decoder {
 public:
  static constexpr std::size_t kLongestSubnegotiation = 64;

  // Marks what openingRequests() asks for as asked, so that the answers are not answered again.
  Decoder();

  struct Output {
    std::vector<std::uint8_t> data;     // data bytes, unescaped
    std::vector<std::uint8_t> answers;  // negotiation to send back to the server
    std::vector<ComPortReply> replies;  // COM-PORT-OPTION acknowledgements, in order
  };

  // Takes the next bytes from the server (any split: a sequence may end in one call and go on
  // in the next) and appends what they mean to `out`.
  void feed(std::span<const std::uint8_t> bytes, Output& out);

  ComPortState comPortState() const { return m_comPort; }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  struct Option {
    bool enabled = false;
    bool asked = false;  // we sent a request and wait for its answer
  };

  void negotiate(std::uint8_t verb, std::uint8_t option, Output& out);
  void endSubnegotiation(Output& out);

  State m_state = State::Data;
  std::uint8_t m_verb = 0;
  std::vector<std::uint8_t> m_sub;
  bool m_subTooLong = false;
  // Our side (WILL/WONT) and the server's side (DO/DONT) of each option.
  Option m_local[256]{};
  Option m_remote[256]{};
  ComPortState m_comPort = ComPortState::Asked;
};

}  // namespace orven::protocol::telnet
