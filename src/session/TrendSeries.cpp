#include "session/TrendSeries.h"

#include <algorithm>
#include <cmath>

#include "meter/RegisterMap.h"

namespace orven::session {

namespace {

using std::chrono::milliseconds;

// Indexed by TrendSpan, so the order must match it. Each length divides evenly by 600 buckets,
// giving widths of 100 ms, 1 s and 6 s.
constexpr std::array<milliseconds, kTrendSpans> kSpanLengths{
    milliseconds(60'000), milliseconds(600'000), milliseconds(3'600'000)};

// Widening of an axis on each side, as a share of the values' range.
constexpr double kAxisMargin = 0.05;
// A flat series: widened by this share of its value on each side, at least by kFlatMinimum.
constexpr double kFlatMargin = 0.05;
constexpr double kFlatMinimum = 0.1;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // C++ division truncates toward zero; the correction turns -1 / 100 from 0 into -1, so the
  // buckets on both sides of time 0 stay equally wide.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

milliseconds pauseLimitOf(milliseconds pollingPeriod) {
  return pollingPeriod.count() > 0 ? 2 * pollingPeriod : TrendSeries::kUnpolledPause;
}

std::size_t ringPosition(std::int64_t index) {
  const auto n = static_cast<std::int64_t>(TrendSeries::kBuckets);
  // The added n brings negative remainders into range: -1 lands on 599, while 600 wraps to 0.
  return static_cast<std::size_t>(((index % n) + n) % n);
}

AxisRange axisOf(const std::vector<TrendPoint>& points) {
  bool any = false;
  double low = 0;
  double high = 0;
  for (const TrendPoint& p : points) {
    if (!p.hasValue) {
      continue;
    }
    low = any ? std::min(low, p.min) : p.min;
    high = any ? std::max(high, p.max) : p.max;
    any = true;
  }
  if (!any) {
    return {};
  }
  // Values from 10 to 30 give a margin of 1 and an axis from 9 to 31.
  const double margin = (high - low) * kAxisMargin;
  if (margin > 0 && low - margin < high + margin) {
    return {low - margin, high + margin};
  }
  // A constant 230 gets 11.5 on each side; a constant 0 gets kFlatMinimum, since its share would
  // be 0.
  const double flat = std::max(std::abs(high) * kFlatMargin, kFlatMinimum);
  return {low - flat, high + flat};
}

}  // namespace

milliseconds TrendSeries::spanLength(TrendSpan span) {
  return kSpanLengths[static_cast<std::size_t>(span)];
}

milliseconds TrendSeries::bucketWidth(TrendSpan span) {
  return spanLength(span) / static_cast<std::int64_t>(kBuckets);
}

TrendSeries::TrendSeries() {
  for (std::vector<Slot>& ring : m_rings) {
    ring.resize(kBuckets);
  }
}

milliseconds TrendSeries::clamped(milliseconds time) {
  m_lastTime = std::max(m_lastTime, time);
  return m_lastTime;
}

TrendSeries::Slot& TrendSeries::slotAt(std::size_t span, milliseconds time) {
  const std::int64_t index = floorDiv(time.count(), bucketWidth(TrendSpan(span)).count());
  Slot& slot = m_rings[span][ringPosition(index)];
  // Bucket numbers 600 apart share a position, so the stored number tells whether the slot is
  // current.
  if (!slot.used || slot.index != index) {
    // The bucket a span ago (or older) leaves the ring.
    slot = Slot{};
    slot.index = index;
    slot.used = true;
  }
  return slot;
}

void TrendSeries::setPollingPeriod(milliseconds period) {
  m_pauseLimit = pauseLimitOf(period);
  m_longestPauseLimit = std::max(m_longestPauseLimit, m_pauseLimit);
}

bool TrendSeries::readAt(milliseconds time) {
  const bool pause = time - m_lastRead > m_longestPauseLimit;
  m_lastRead = time;
  m_longestPauseLimit = m_pauseLimit;
  return pause;
}

void TrendSeries::addReading(milliseconds time, const meter::RegisterRows& rows) {
  ++m_changes;
  if (!m_started) {
    m_lastTime = time;
    m_lastRead = time;
    m_started = true;
  }
  time = clamped(time);
  if (readAt(time)) {
    m_breakPending.fill(true);
  }
  std::array<std::optional<double>, kTrendQuantities> values;
  for (std::size_t q = 0; q < kTrendQuantities; ++q) {
    values[q] = rows[static_cast<std::size_t>(kTrendRegisters[q])].value;
  }
  for (std::size_t span = 0; span < kTrendSpans; ++span) {
    Slot& slot = slotAt(span, time);
    for (std::size_t q = 0; q < kTrendQuantities; ++q) {
      const std::optional<double>& value = values[q];
      Cell& cell = slot.cells[q];
      if (!value) {
        continue;
      }
      if (!cell.hasValue) {
        cell = {*value, *value, *value, true, m_breakPending[q]};
      } else {
        cell.min = std::min(cell.min, *value);
        cell.max = std::max(cell.max, *value);
        cell.last = *value;
      }
    }
  }
  for (std::size_t q = 0; q < kTrendQuantities; ++q) {
    if (values[q]) {
      m_latest[q] = values[q];
      m_breakPending[q] = false;
    }
  }
}

void TrendSeries::addMiss(milliseconds time) {
  if (!m_started) {
    return;
  }
  ++m_changes;
  time = clamped(time);
  readAt(time);
  for (std::size_t span = 0; span < kTrendSpans; ++span) {
    slotAt(span, time).miss = true;
  }
  m_breakPending.fill(true);
}

std::optional<double> TrendSeries::latest(TrendQuantity quantity) const {
  return m_latest[static_cast<std::size_t>(quantity)];
}

std::int64_t TrendSeries::bucketIndex(TrendSpan span, milliseconds time) {
  return floorDiv(time.count(), bucketWidth(span).count());
}

TrendView TrendSeries::view(TrendSpan span, milliseconds now) const {
  const auto s = static_cast<std::size_t>(span);
  const milliseconds width = bucketWidth(span);
  const std::int64_t last = bucketIndex(span, now);
  const std::int64_t first = last - static_cast<std::int64_t>(kBuckets) + 1;

  TrendView view;
  view.bucketWidth = width;
  view.start = width * first;
  for (std::size_t q = 0; q < kTrendQuantities; ++q) {
    TrendLine& line = view.lines[q];
    line.reg = kTrendRegisters[q];
    line.unit = meter::kRegisters[static_cast<std::size_t>(line.reg)].unit;
    line.latest = m_latest[q];
    line.points.resize(kBuckets);
    bool valueBefore = false;
    for (std::int64_t index = first; index <= last; ++index) {
      TrendPoint& point = line.points[static_cast<std::size_t>(index - first)];
      point.start = width * index;
      const Slot& slot = m_rings[s][ringPosition(index)];
      if (!slot.used || slot.index != index) {
        continue;
      }
      point.gap = slot.miss;
      const Cell& cell = slot.cells[q];
      if (!cell.hasValue) {
        continue;
      }
      point.hasValue = true;
      point.min = cell.min;
      point.max = cell.max;
      point.last = cell.last;
      point.joined = valueBefore && !cell.brokenBefore;
      valueBefore = true;
    }
    line.axis = axisOf(line.points);
  }
  return view;
}

std::size_t TrendSeries::footprint() const {
  std::size_t bytes = sizeof(*this);
  for (const std::vector<Slot>& ring : m_rings) {
    bytes += ring.capacity() * sizeof(Slot);
  }
  return bytes;
}

}  // namespace orven::session
