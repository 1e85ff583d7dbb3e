#pragma once
// Faults the virtual meter puts into its replies for tests of the tool's error handling.
// Each is set as "every k-th reply" (0: never); replies are counted from 1, over all requests
// the meter answers. Several faults may hit the same reply; they apply in the order
// no reply, exception, bad CRC, truncation, stray byte.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orven::sim {

struct FaultOptions {
  int badCrc = 0;     // the CRC's low byte inverted
  int noReply = 0;    // nothing sent
  int strayByte = 0;  // 0xFF before the reply
  int exception = 0;  // exception 04 (slave device failure) instead of the reply
  int truncated = 0;  // only the first half of the reply
  int late = 0;       // the reply sent `lateBy` later than usual
  std::chrono::milliseconds lateBy{0};
};

struct Outgoing {
  std::vector<std::uint8_t> bytes;  // empty: nothing to send
  std::chrono::milliseconds delay{0};
  std::string faults;  // the faults applied, for the log; empty when none
};

class FaultPlan {
 public:
  explicit FaultPlan(const FaultOptions& options) : m_options(options) {}
  // Counts one more reply and applies the faults due on it.
  Outgoing apply(std::vector<std::uint8_t> reply);

 private:
  FaultOptions m_options;
  long m_replies = 0;
};

}  // namespace orven::sim
