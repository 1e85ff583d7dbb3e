#pragma once
// The trend of four decoded quantities — voltage, current, power, temperature — kept over three
// spans (1, 10 and 60 minutes) for a front end to draw. Each span is a ring of a fixed number of
// buckets, each holding per quantity the minimum, maximum and last value that fell into it, so
// the memory is fixed at construction however long the tool runs. The core knows no pixels: a
// view hands out the buckets of a span in time order, a gap flag and whether the line joins,
// each quantity's axis range, unit and latest value.
//
// A miss is a read that brought no shown reply: a read procedure began while the reply to the
// previous one had not been shown (it never came, was cut short or failed the check). The
// session reports it when that next read procedure begins, at its time. The line is never drawn
// across a miss: the first value after it does not join the value before it.
//
// A pause is a stretch without any read, neither a reply nor a miss, longer than reads come: twice
// the polling period while polling, kUnpolledPause while not. Polling was off, or stopped for an
// edit; nothing was missed, so nothing is shaded, but the line is broken across it too, since
// joining the readings on either side would draw a change no one measured.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "meter/Decoder.h"
#include "meter/Sensors.h"

namespace orven::session {

// The quantities, in the order a view lists them.
enum class TrendQuantity { Voltage, Current, Power, Temperature };
inline constexpr std::size_t kTrendQuantities = 4;
// The meter's sensor each quantity is, by TrendQuantity.
inline constexpr std::array<meter::Quantity, kTrendQuantities> kTrendSensors{
    meter::Quantity::Voltage, meter::Quantity::Current, meter::Quantity::Power,
    meter::Quantity::Temperature};
// The register each quantity is read from, by TrendQuantity.
inline constexpr std::array<int, kTrendQuantities> kTrendRegisters = [] {
  std::array<int, kTrendQuantities> registers{};
  for (std::size_t q = 0; q < kTrendQuantities; ++q) {
    registers[q] = meter::sensorOf(kTrendSensors[q]).reg;
  }
  return registers;
}();

enum class TrendSpan { OneMinute, TenMinutes, SixtyMinutes };
inline constexpr std::size_t kTrendSpans = 3;

// One bucket of one quantity as a view gives it.
struct TrendPoint {
  std::chrono::milliseconds start{0};  // the bucket covers [start, start + bucket width)
  bool hasValue = false;               // min, max and last are 0 without a value
  double min = 0;
  double max = 0;
  double last = 0;
  // A miss fell into this bucket.
  bool gap = false;
  // The line comes into this bucket from the previous bucket of the view with a value: both
  // hold a value and no miss lies between the two readings. False for the first one shown.
  bool joined = false;
};

// The range an axis shows: the smallest and largest value of the visible buckets, widened a
// little on both sides; never of zero height.
struct AxisRange {
  double low = 0;
  double high = 1;
};

struct TrendLine {
  int reg = 0;
  std::string_view unit;
  std::optional<double> latest;  // the last value read, whatever the span shows
  AxisRange axis;
  std::vector<TrendPoint> points;  // TrendSeries::kBuckets, oldest first
};

struct TrendView {
  std::chrono::milliseconds bucketWidth{0};
  // The buckets cover [start, start + span); the last one holds `now`.
  std::chrono::milliseconds start{0};
  std::array<TrendLine, kTrendQuantities> lines;  // by TrendQuantity
};

class TrendSeries {
 public:
  static constexpr std::size_t kBuckets = 600;
  // The longest stretch without a read that the line bridges while not polling.
  static constexpr std::chrono::milliseconds kUnpolledPause{3000};

  // The length of a span and the width of each of its kBuckets buckets.
  static std::chrono::milliseconds spanLength(TrendSpan span);
  static std::chrono::milliseconds bucketWidth(TrendSpan span);

  TrendSeries();

  // A decoded reply, read at `time` (the session clock). A register without a scaled value
  // leaves its quantity untouched. Times are expected not to go back; an earlier time is taken
  // as the latest one seen.
  void addReading(std::chrono::milliseconds time, const meter::RegisterRows& rows);
  // A read that brought no shown reply, noticed at `time`. Ignored before the first reading:
  // the trend begins with the first decoded reply.
  void addMiss(std::chrono::milliseconds time);
  // The polling period from now on, 0 while not polling. A stretch between two reads breaks the
  // line when it is longer than the longest bridged stretch of every period that held in it.
  void setPollingPeriod(std::chrono::milliseconds period);

  // Whether any reading was added.
  bool started() const { return m_started; }
  std::optional<double> latest(TrendQuantity quantity) const;

  // The kBuckets buckets of `span` ending with the one that holds `now`.
  TrendView view(TrendSpan span, std::chrono::milliseconds now) const;
  // The number of the bucket of `span` that holds `time`.
  static std::int64_t bucketIndex(TrendSpan span, std::chrono::milliseconds time);
  // Counts the readings and misses added: two views of one span whose `now` lies in the same
  // bucket are equal while the count stays the same.
  std::uint64_t changes() const { return m_changes; }

  // The bytes this series holds, itself and its rings: fixed at construction.
  std::size_t footprint() const;

 private:
  struct Cell {
    double min = 0;
    double max = 0;
    double last = 0;
    bool hasValue = false;
    // A miss or a pause came between this quantity's previous reading and this bucket's first.
    bool brokenBefore = false;
  };
  struct Slot {
    std::int64_t index = 0;  // the bucket number: floor(time / width)
    bool used = false;
    bool miss = false;
    std::array<Cell, kTrendQuantities> cells;
  };
  Slot& slotAt(std::size_t span, std::chrono::milliseconds time);
  std::chrono::milliseconds clamped(std::chrono::milliseconds time);
  // Notes a reading or a miss at `time`; true when the stretch since the read before was a pause.
  bool readAt(std::chrono::milliseconds time);

  std::array<std::vector<Slot>, kTrendSpans> m_rings;  // each kBuckets long, never resized
  std::array<std::optional<double>, kTrendQuantities> m_latest;
  // A miss or a pause came since the quantity's last reading.
  std::array<bool, kTrendQuantities> m_breakPending{};
  bool m_started = false;
  std::uint64_t m_changes = 0;
  std::chrono::milliseconds m_lastTime{0};
  std::chrono::milliseconds m_lastRead{0};
  // The longest bridged stretch of the period now, and the longest of those since the last read.
  std::chrono::milliseconds m_pauseLimit{kUnpolledPause};
  std::chrono::milliseconds m_longestPauseLimit{kUnpolledPause};
};

}  // namespace orven::session
