#include "app/TrendWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/PlotStyle.h"
#include "text/Conversions.h"

namespace orven::app {

namespace {

using platform::Canvas;
using platform::Colour;
using platform::PlotPoint;
using platform::PlotRect;
using platform::rgb;
using session::TrendLine;
using session::TrendPoint;
using session::TrendSpan;

constexpr platform::PlotWindowLayout kTrendLayout{
    .caption = kTrendCaption, .client = {760, 520}, .minimumClient = {420, 300}};

using namespace plot_style;

constexpr Colour kQuietText = rgb(128, 128, 128);

constexpr int kPaneGap = 6;
constexpr int kLegendMinimum = 96;

constexpr std::array<std::string_view, session::kTrendSpans> kSpanNames{"1 min", "10 min",
                                                                        "60 min"};
constexpr std::array<std::string_view, session::kTrendQuantities> kQuantityNames{
    "Voltage", "Current", "Power", "Temperature"};
// The time axis of each span: the label of its start, and the step of its grid lines back
// from its end ("now"), each labelled with its count of `unit`s.
struct TimeAxis {
  std::string_view start;
  std::chrono::milliseconds step;
  std::chrono::milliseconds unit;
  std::string_view unitName;
};
constexpr std::array<TimeAxis, session::kTrendSpans> kTimeAxes{{
    {"-60 s", std::chrono::seconds(15), std::chrono::seconds(1), " s"},
    {"-10 min", std::chrono::minutes(2), std::chrono::minutes(1), " min"},
    {"-60 min", std::chrono::minutes(15), std::chrono::minutes(1), " min"},
}};
constexpr std::string_view kNow = "now";
// The least room between two time labels.
constexpr int kLabelGap = 6;

// A little over a second, so that replies polled every second repaint alone.
constexpr std::chrono::milliseconds kRefreshMinimum{1500};

void drawFrame(Canvas& canvas, const PlotRect& r, Colour colour) {
  const std::array<PlotPoint, 5> corners{{{r.x, r.y},
                                          {r.x + r.width - 1, r.y},
                                          {r.x + r.width - 1, r.y + r.height - 1},
                                          {r.x, r.y + r.height - 1},
                                          {r.x, r.y}}};
  canvas.drawPolyline(corners, colour);
}

// Maps the buckets of a view and the values of an axis onto a pane's pixels.
class PaneScale {
 public:
  // The bucket count and the axis range are both divisors, so a position may be asked for only
  // with at least one bucket, and a height only when `high` is above `low`.
  PaneScale(const PlotRect& pane, const session::AxisRange& axis, std::size_t buckets)
      : m_pane(pane), m_axis(axis), m_buckets(static_cast<int>(buckets)) {}
  int left(std::size_t bucket) const {
    // Multiplying before dividing spreads the remainder over the pane instead of losing it at the
    // right. With 100 pixels and 60 buckets, buckets 1 and 2 start at offsets 1 and 3, and the end
    // of the last falls exactly on 100.
    return m_pane.x + static_cast<int>(bucket) * m_pane.width / m_buckets;
  }
  // This is one past the bucket's last pixel, being the start of the next, so neighbours neither
  // overlap nor leave a slit.
  int right(std::size_t bucket) const { return left(bucket + 1); }
  int centre(std::size_t bucket) const { return (left(bucket) + right(bucket) - 1) / 2; }
  // Uses just the rows inside the frame, with the low end at the bottom. A pane 103 high at y = 0
  // puts `low` on row 101, the middle on 51 and `high` on 1; values beyond the axis are held at
  // those ends.
  int y(double value) const {
    const double share = (value - m_axis.low) / (m_axis.high - m_axis.low);
    const int bottom = m_pane.y + m_pane.height - 2;
    const int y = bottom - static_cast<int>(std::lround(share * (m_pane.height - 3)));
    return std::clamp(y, m_pane.y + 1, bottom);
  }

 private:
  PlotRect m_pane;
  session::AxisRange m_axis;
  int m_buckets;
};

void drawGaps(Canvas& canvas, const PlotRect& pane, const PaneScale& scale,
              const std::vector<TrendPoint>& points) {
  // The index is moved on in the body, because a run of gap buckets is handled in one step.
  for (std::size_t i = 0; i < points.size();) {
    if (!points[i].gap) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < points.size() && points[end].gap) {
      ++end;
    }
    const int x = scale.left(i);
    // A run narrower than a pixel would have width 0 and vanish, so it gets at least one column.
    // The fill leaves out the frame's top and bottom rows.
    canvas.fillRect({x, pane.y + 1, std::max(1, scale.right(end - 1) - x), pane.height - 2},
                    kTrendGapColour);
    i = end;
  }
}

// The curve: each bucket's spread from min to max as a vertical stroke, and a line through the
// buckets' last values, broken wherever a point does not join the one before it. A point that
// joins nothing on either side is drawn as a small square, so that it shows.
void drawCurve(Canvas& canvas, const PaneScale& scale, const std::vector<TrendPoint>& points,
               Colour colour) {
  std::vector<PlotPoint> line;
  line.reserve(points.size());
  const auto flush = [&] {
    if (line.size() == 1) {
      canvas.fillRect({line[0].x - 1, line[0].y - 1, 3, 3}, colour);
    } else if (line.size() > 1) {
      canvas.drawPolyline(line, colour);
    }
    line.clear();
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    const TrendPoint& p = points[i];
    if (!p.hasValue) {
      continue;
    }
    const int x = scale.centre(i);
    if (p.min != p.max) {
      const std::array<PlotPoint, 2> spread{{{x, scale.y(p.min)}, {x, scale.y(p.max)}}};
      canvas.drawPolyline(spread, colour);
    }
    if (!p.joined) {
      flush();
    }
    line.push_back({x, scale.y(p.last)});
  }
  flush();
}

}  // namespace

AxisTicks axisTicks(const session::AxisRange& axis, int maxCount) {
  maxCount = std::clamp(maxCount, 3, 6);
  const double range = axis.high - axis.low;
  if (!(range > 0) || !std::isfinite(range)) {
    return {};
  }
  // The steps from about a hundredth of the range to five times it, smallest first.
  struct Candidate {
    double step;
    int decimals;
    std::int64_t first;
    std::int64_t count;
  };
  std::vector<Candidate> candidates;
  const int top = static_cast<int>(std::floor(std::log10(range)));
  for (int exponent = top - 2; exponent <= top + 1; ++exponent) {
    for (const int mantissa : {1, 2, 5}) {
      const double step = mantissa * std::pow(10.0, exponent);
      // A tick a hair outside the range by rounding still counts as inside.
      constexpr double kTolerance = 1e-9;
      const auto first = static_cast<std::int64_t>(std::ceil(axis.low / step - kTolerance));
      const auto last = static_cast<std::int64_t>(std::floor(axis.high / step + kTolerance));
      candidates.push_back({step, std::max(0, -exponent), first, last - first + 1});
    }
  }
  const auto within = [&](std::int64_t most) {
    return std::find_if(candidates.begin(), candidates.end(),
                        [&](const Candidate& c) { return c.count >= 3 && c.count <= most; });
  };
  auto chosen = within(maxCount);
  if (chosen == candidates.end()) {
    chosen = within(6);
  }
  Candidate pick{};
  if (chosen != candidates.end()) {
    pick = *chosen;
  } else {
    // Between a step that gives 7 and the next that gives 2: the 7 without the end tick that
    // lies nearer its edge of the range.
    const auto seven = std::find_if(candidates.begin(), candidates.end(),
                                    [](const Candidate& c) { return c.count == 7; });
    if (seven == candidates.end()) {
      return {};
    }
    pick = *seven;
    const double below = pick.first * pick.step - axis.low;
    const double above = axis.high - (pick.first + 6) * pick.step;
    if (below < above) {
      ++pick.first;
    }
    pick.count = 6;
  }
  AxisTicks ticks{pick.step, pick.decimals, {}};
  for (std::int64_t k = pick.first; k < pick.first + pick.count; ++k) {
    ticks.values.push_back(static_cast<double>(k) * pick.step);
  }
  return ticks;
}

std::string axisLabel(double value, int decimals, std::string_view unit) {
  // No "-0.00" for a value that rounds to zero.
  if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) {
    value = 0;
  }
  return text::fixedDecimals(value, decimals) + std::string(unit);
}

bool samePicture(const session::TrendLine& a, const session::TrendLine& b) {
  const auto samePoint = [](const TrendPoint& p, const TrendPoint& q) {
    return p.hasValue == q.hasValue && p.min == q.min && p.max == q.max && p.last == q.last &&
           p.gap == q.gap && p.joined == q.joined;
  };
  return a.axis.low == b.axis.low && a.axis.high == b.axis.high && a.unit == b.unit &&
         std::equal(a.points.begin(), a.points.end(), b.points.begin(), b.points.end(), samePoint);
}

TrendLayout drawTrend(Canvas& canvas, const session::TrendView& view, TrendSpan selected,
                      const std::array<std::string, session::kTrendQuantities>& latest) {
  const platform::PlotSize size = canvas.size();
  const int lineHeight = canvas.textSize("0").height;
  TrendLayout layout{};
  canvas.fillRect({0, 0, size.width, size.height}, kBackground);

  // The span buttons, left to right along the top.
  int x = kMargin;
  const int buttonHeight = lineHeight + 6;
  for (std::size_t s = 0; s < session::kTrendSpans; ++s) {
    const platform::PlotSize textSize = canvas.textSize(kSpanNames[s]);
    const PlotRect button{x, kMargin, textSize.width + 2 * kButtonPadding, buttonHeight};
    const bool isSelected = TrendSpan(s) == selected;
    canvas.fillRect(button, isSelected ? kSelectedButton : kButton);
    drawFrame(canvas, button, isSelected ? kSelectedButton : kFrame);
    canvas.drawText({button.x + kButtonPadding, button.y + 3}, kSpanNames[s],
                    isSelected ? kSelectedText : kText);
    layout.spanButtons[s] = button;
    x += button.width + 4;
  }

  const int plotTop = kMargin + buttonHeight + kMargin;
  const int plotBottom = size.height - kMargin - lineHeight - 4;
  const int paneHeight =
      (plotBottom - plotTop - kPaneGap * static_cast<int>(session::kTrendQuantities - 1)) /
      static_cast<int>(session::kTrendQuantities);

  // Each pane's ticks, as many as fit its height a line apart; their labels on the left, names
  // and latest values on the right.
  std::array<AxisTicks, session::kTrendQuantities> ticks;
  std::array<std::vector<std::string>, session::kTrendQuantities> tickLabels;
  int axisWidth = 0;
  int legendWidth = kLegendMinimum;
  for (std::size_t q = 0; q < session::kTrendQuantities; ++q) {
    const TrendLine& line = view.lines[q];
    ticks[q] = axisTicks(line.axis, paneHeight / (lineHeight + 2));
    for (const double value : ticks[q].values) {
      tickLabels[q].push_back(axisLabel(value, ticks[q].decimals, line.unit));
      axisWidth = std::max(axisWidth, canvas.textSize(tickLabels[q].back()).width);
    }
    legendWidth = std::max(legendWidth, canvas.textSize(kQuantityNames[q]).width);
    legendWidth = std::max(legendWidth, canvas.textSize(latest[q]).width);
  }
  axisWidth += 6;
  legendWidth += 2 * kMargin;

  const int plotLeft = kMargin + axisWidth;
  const int plotWidth = size.width - plotLeft - legendWidth;
  if (plotWidth < 8 || paneHeight < 8) {
    return layout;  // too small to show a plot
  }

  // The time grid: back from the end of the span, one line a step.
  const TimeAxis& time = kTimeAxes[static_cast<std::size_t>(selected)];
  const std::int64_t bucketsPerStep = time.step / view.bucketWidth;
  std::vector<std::size_t> timeGrid;  // bucket boundaries, right to left
  for (std::int64_t boundary =
           static_cast<std::int64_t>(session::TrendSeries::kBuckets) - bucketsPerStep;
       boundary > 0; boundary -= bucketsPerStep) {
    timeGrid.push_back(static_cast<std::size_t>(boundary));
  }

  for (std::size_t q = 0; q < session::kTrendQuantities; ++q) {
    const TrendLine& line = view.lines[q];
    const PlotRect pane{plotLeft, plotTop + static_cast<int>(q) * (paneHeight + kPaneGap),
                        plotWidth, paneHeight};
    layout.panes[q] = pane;
    // The legend's two lines may reach below a low pane.
    layout.paneRows[q] = {0, pane.y, size.width, std::max(pane.height, 2 * lineHeight + 2)};
    if (!canvas.shows(layout.paneRows[q])) {
      continue;
    }
    const PaneScale scale(pane, line.axis, line.points.size());

    canvas.fillRect(pane, kPaneBackground);
    drawGaps(canvas, pane, scale, line.points);
    for (const std::size_t boundary : timeGrid) {
      const int gridX = scale.left(boundary);
      const std::array<PlotPoint, 2> grid{{{gridX, pane.y + 1}, {gridX, pane.y + pane.height - 2}}};
      canvas.drawPolyline(grid, kTrendGridColour);
    }
    const bool anyValue = std::any_of(line.points.begin(), line.points.end(),
                                      [](const TrendPoint& p) { return p.hasValue; });
    if (anyValue) {
      for (std::size_t t = 0; t < ticks[q].values.size(); ++t) {
        const int gridY = scale.y(ticks[q].values[t]);
        const std::array<PlotPoint, 2> grid{
            {{pane.x + 1, gridY}, {pane.x + pane.width - 2, gridY}}};
        canvas.drawPolyline(grid, kTrendGridColour);
        // Beside its line, moved inside the pane's height where the line lies near an edge.
        const std::string& label = tickLabels[q][t];
        const int labelY =
            std::clamp(gridY - lineHeight / 2, pane.y, pane.y + pane.height - lineHeight);
        canvas.drawText({pane.x - 4 - canvas.textSize(label).width, labelY}, label, kText);
      }
    }
    drawFrame(canvas, pane, kFrame);

    if (anyValue) {
      drawCurve(canvas, scale, line.points, kTrendColours[q]);
    } else {
      constexpr std::string_view kEmpty = "no reading in this span";
      const platform::PlotSize empty = canvas.textSize(kEmpty);
      canvas.drawText(
          {pane.x + (pane.width - empty.width) / 2, pane.y + (pane.height - empty.height) / 2},
          kEmpty, kQuietText);
    }

    const int legendX = pane.x + pane.width + kMargin;
    canvas.drawText({legendX, pane.y}, kQuantityNames[q], kTrendColours[q]);
    canvas.drawText({legendX, pane.y + lineHeight + 2}, latest[q], kTrendColours[q]);
  }

  // The time labels: the span's start and "now" at the panes' edges, and each grid line's time
  // centred under it where it leaves room to the labels beside it.
  const int labelY = plotBottom + 4;
  const PaneScale timeScale(layout.panes[0], {}, session::TrendSeries::kBuckets);
  const int nowWidth = canvas.textSize(kNow).width;
  const int nowX = plotLeft + plotWidth - nowWidth;
  canvas.drawText({plotLeft, labelY}, time.start, kText);
  canvas.drawText({nowX, labelY}, kNow, kText);
  int roomRight = nowX - kLabelGap;
  const int roomLeft = plotLeft + canvas.textSize(time.start).width + kLabelGap;
  for (std::size_t i = 0; i < timeGrid.size(); ++i) {
    // Appended in place: GCC 12 warns falsely of "..." + std::string temporaries (-Wrestrict,
    // GCC bug 105329) in the hardened Release build.
    std::string label = "-";
    label += text::integerToText(static_cast<std::int64_t>(i + 1) * (time.step / time.unit));
    label += time.unitName;
    const int width = canvas.textSize(label).width;
    const int x = timeScale.left(timeGrid[i]) - width / 2;
    if (x >= roomLeft && x + width <= roomRight) {
      canvas.drawText({x, labelY}, label, kText);
      roomRight = x - kLabelGap;
    }
  }
  return layout;
}

TrendWindow::TrendWindow(platform::Window& owner, platform::TimerFactory& timers,
                         const platform::Clock& clock, const session::TrendSeries& trend)
    : m_clock(clock), m_trend(trend), m_window(owner.createPlotWindow(kTrendLayout)) {
  // Without a window no timer is created either, so both pointers stay null and the public methods
  // have to check before they use them.
  if (!m_window) {
    return;
  }
  m_refreshTimer = timers.createTimer();
  // The tick updates the window directly and not through repaint(), so it does not restart its own
  // timer.
  m_refreshTimer->onTick([this] { m_window->update(); });
  m_window->onPaint([this](platform::Canvas& canvas) { paint(canvas); });
  m_window->onClicked([this](platform::PlotPoint at) { click(at); });
  m_window->onCharacter([this](char32_t c) { character(c); });
  m_window->onClosed([this] { hidden(); });
}

void TrendWindow::open() {
  if (!m_window) {
    return;
  }
  m_window->show();
  repaint();
}

// Only the panes whose picture changed are painted again. A new axis range or a latest value of
// another length may move every pane (the labels beside them take their widest text's room):
// then the whole window is.
void TrendWindow::replyDecoded(const meter::RegisterRows& rows) {
  for (std::size_t q = 0; q < session::kTrendQuantities; ++q) {
    m_latest[q] = rows[static_cast<std::size_t>(session::kTrendRegisters[q])].info;
  }
  if (!isShown()) {
    return;
  }
  if (!m_layout) {
    repaint();
    return;
  }
  const std::shared_ptr<const session::TrendView> view = currentView();
  std::array<bool, session::kTrendQuantities> changed{};
  bool moves = false;
  for (std::size_t q = 0; q < session::kTrendQuantities; ++q) {
    const std::optional<ShownPane>& shown = m_shown[q];
    const session::TrendLine& line = view->lines[q];
    const session::TrendLine* shownLine = shown ? &shown->view->lines[q] : nullptr;
    changed[q] = !shown || shown->latest != m_latest[q] || !samePicture(*shownLine, line);
    moves = moves || !shown || shown->latest.size() != m_latest[q].size() ||
            shownLine->axis.low != line.axis.low || shownLine->axis.high != line.axis.high;
  }
  if (moves) {
    repaint();
    return;
  }
  for (std::size_t q = 0; q < session::kTrendQuantities; ++q) {
    if (changed[q]) {
      m_window->updateArea(m_layout->paneRows[q]);
    }
  }
  restartRefresh();
}

// Paints now and moves the refresh on: while replies come, they repaint; the timer only moves
// the time axis once they stop.
void TrendWindow::repaint() {
  m_window->update();
  restartRefresh();
}

void TrendWindow::restartRefresh() {
  m_refreshTimer->start(std::max(kRefreshMinimum, session::TrendSeries::bucketWidth(m_span)));
}

std::shared_ptr<const session::TrendView> TrendWindow::currentView() {
  const std::chrono::milliseconds now = m_clock.now();
  const std::int64_t bucket = session::TrendSeries::bucketIndex(m_span, now);
  if (!m_view || m_view->span != m_span || m_view->bucket != bucket ||
      m_view->changes != m_trend.changes()) {
    m_view = MadeView{m_span, bucket, m_trend.changes(),
                      std::make_shared<const session::TrendView>(m_trend.view(m_span, now))};
  }
  return m_view->view;
}

void TrendWindow::paint(platform::Canvas& canvas) {
  const std::shared_ptr<const session::TrendView> view = currentView();
  const TrendLayout layout = drawTrend(canvas, *view, m_span, m_latest);
  const bool partial = std::any_of(layout.paneRows.begin(), layout.paneRows.end(),
                                   [&canvas](const PlotRect& row) { return !canvas.shows(row); });
  if (partial && m_layout && layout != *m_layout) {
    // Not by replyDecoded's rule; should the panes move in a paint of a few (uncovered, say),
    // the whole window follows at once.
    m_window->update();
  }
  for (std::size_t q = 0; q < session::kTrendQuantities; ++q) {
    if (canvas.shows(layout.paneRows[q])) {
      m_shown[q] = ShownPane{view, m_latest[q]};
    }
  }
  m_layout = layout;
}

void TrendWindow::click(platform::PlotPoint at) {
  // Before the first paint there are no button positions to test.
  if (!m_layout) {
    return;
  }
  for (std::size_t s = 0; s < session::kTrendSpans; ++s) {
    if (m_layout->spanButtons[s].contains(at)) {
      selectSpan(TrendSpan(s));
    }
  }
}

void TrendWindow::character(char32_t character) {
  if (character >= U'1' && character < U'1' + session::kTrendSpans) {
    // The key's distance from '1' is the enumerator, so '2' gives TrendSpan(1).
    selectSpan(TrendSpan(character - U'1'));
  } else if (character == U'\x1b') {
    m_window->hide();
    // Called directly, so that stopping the timer does not depend on whether hiding raises the
    // closed event.
    hidden();
  }
}

void TrendWindow::selectSpan(TrendSpan span) {
  m_span = span;
  // Besides painting, this restarts the timer with the new span's interval.
  repaint();
}

void TrendWindow::hidden() {
  // The next open() starts it again through repaint().
  m_refreshTimer->stop();
}

}  // namespace orven::app
