/*
 * Paints the trend panes and runs the window around them. drawTrend only needs a canvas, a view
 * and texts, and hands back where it put things. TrendWindow sends a new reply, an opening or a
 * change of span through repaint(), which updates the window and restarts the refresh timer. The
 * paint callback then fetches a view that ends at the present time and keeps the returned layout,
 * which the next click is tested against.
 */
#include "app/TrendWindow.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "text/Conversions.h"

namespace orven::app {

namespace {

using platform::Canvas;
using platform::Colorref;
using platform::PlotPoint;
using platform::PlotRect;
using platform::rgb;
using session::TrendLine;
using session::TrendPoint;
using session::TrendSpan;

constexpr platform::PlotWindowLayout kTrendLayout{
    .caption = kTrendCaption, .client = {760, 520}, .minimumClient = {420, 300}};

constexpr Colorref kBackground = rgb(240, 240, 240);
constexpr Colorref kPaneBackground = rgb(255, 255, 255);
constexpr Colorref kFrame = rgb(160, 160, 160);
constexpr Colorref kGrid = rgb(228, 228, 228);
constexpr Colorref kText = rgb(0, 0, 0);
constexpr Colorref kQuietText = rgb(128, 128, 128);
constexpr Colorref kButton = rgb(225, 225, 225);
constexpr Colorref kSelectedButton = rgb(0, 120, 215);
constexpr Colorref kSelectedText = rgb(255, 255, 255);

constexpr int kMargin = 8;
constexpr int kPaneGap = 6;
constexpr int kButtonPadding = 8;
constexpr int kLegendMinimum = 96;

// Indexed by the number behind TrendSpan, as kTimeLabels is, so the two tables must keep the same
// order as the enumerators.
constexpr std::array<std::string_view, session::kTrendSpans> kSpanNames{"1 min", "10 min",
                                                                        "60 min"};
// Shares its index with the view's lines, the latest texts, kTrendColours and kTrendRegisters; a
// new order here must be made in all of them.
constexpr std::array<std::string_view, session::kTrendQuantities> kQuantityNames{
    "Voltage", "Current", "Power", "Temperature"};
// The time axis' labels of each span: its start, its middle, its end.
constexpr std::array<std::array<std::string_view, 3>, session::kTrendSpans> kTimeLabels{{
    {"-60 s", "-30 s", "now"},
    {"-10 min", "-5 min", "now"},
    {"-60 min", "-30 min", "now"},
}};

// A little over a second, so that replies polled every second repaint alone.
constexpr std::chrono::milliseconds kRefreshMinimum{1500};

// Enough decimal places to tell an axis' two ends apart, at most four.
int axisDecimals(const session::AxisRange& axis) {
  const double range = axis.high - axis.low;
  // Written as a negation so that a NaN range ends here too; the logarithm of zero would give an
  // infinity that cannot be converted to int.
  if (!(range > 0)) {
    return 0;
  }
  // A range of 20 gives 0 places, 5 gives 1, 0.5 gives 2 and 0.002 gives 4.
  return std::clamp(static_cast<int>(std::ceil(-std::log10(range))) + 1, 0, 4);
}

std::string axisLabel(double value, int decimals, std::string_view unit) {
  // No "-0.00" for a value that rounds to zero.
  if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) {
    // With two places the limit is 0.005, so -0.004 is shown as 0.00.
    value = 0;
  }
  std::string label = text::fixedDecimals(value, decimals);
  if (!unit.empty()) {
    label += ' ';
    label += unit;
  }
  return label;
}

void drawFrame(Canvas& canvas, const PlotRect& r, Colorref colour) {
  // The first corner is repeated to close the outline. The right and bottom edges lie on the last
  // pixels inside the rectangle: one 10 wide at x = 0 has its edges on 0 and 9.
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
               Colorref colour) {
  std::vector<PlotPoint> line;
  line.reserve(points.size());
  // Ends the current stretch and empties it for the next. With nothing collected it does nothing,
  // so a call before the first point is harmless.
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
      // A bucket without a value does not break the line by itself; the break comes from the next
      // point not being marked as joined.
      continue;
    }
    const int x = scale.centre(i);
    if (p.min != p.max) {
      const std::array<PlotPoint, 2> spread{{{x, scale.y(p.min)}, {x, scale.y(p.max)}}};
      canvas.drawPolyline(spread, colour);
    }
    if (!p.joined) {
      // This must come before the point is added, so that the point begins the new stretch instead
      // of ending the old one.
      flush();
    }
    line.push_back({x, scale.y(p.last)});
  }
  // The last stretch has no later break to draw it.
  flush();
}

}  // namespace

TrendLayout drawTrend(Canvas& canvas, const session::TrendView& view, TrendSpan selected,
                      const std::array<std::string, session::kTrendQuantities>& latest) {
  const platform::PlotSize size = canvas.size();
  const int lineHeight = canvas.textSize("0").height;
  // Zeroed, so that the early return below leaves the panes as empty rectangles while the buttons
  // already have their places.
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

  // Axis labels on the left, names and latest values on the right.
  std::array<std::array<std::string, 2>, session::kTrendQuantities> axisLabels;
  // The widest label and legend text over all quantities set the margins, so that the panes line
  // up and one time axis serves them all.
  int axisWidth = 0;
  int legendWidth = kLegendMinimum;
  for (std::size_t q = 0; q < session::kTrendQuantities; ++q) {
    const TrendLine& line = view.lines[q];
    const int decimals = axisDecimals(line.axis);
    axisLabels[q] = {axisLabel(line.axis.high, decimals, line.unit),
                     axisLabel(line.axis.low, decimals, line.unit)};
    for (const std::string& label : axisLabels[q]) {
      axisWidth = std::max(axisWidth, canvas.textSize(label).width);
    }
    legendWidth = std::max(legendWidth, canvas.textSize(kQuantityNames[q]).width);
    legendWidth = std::max(legendWidth, canvas.textSize(latest[q]).width);
  }
  // Labels end 4 pixels left of the pane, which leaves 2 more before the margin.
  axisWidth += 6;
  legendWidth += 2 * kMargin;

  const int plotTop = kMargin + buttonHeight + kMargin;
  // Keeps room below the panes for one line of time labels. With a line height of 16 and a canvas
  // 520 high, the plot runs from 38 to 492, and less three gaps of 6 each pane is 109 high.
  const int plotBottom = size.height - kMargin - lineHeight - 4;
  const int plotLeft = kMargin + axisWidth;
  const int plotWidth = size.width - plotLeft - legendWidth;
  const int paneHeight =
      (plotBottom - plotTop - kPaneGap * static_cast<int>(session::kTrendQuantities - 1)) /
      static_cast<int>(session::kTrendQuantities);
  // The buttons are drawn by now and stay usable, since their rectangles are returned.
  if (plotWidth < 8 || paneHeight < 8) {
    return layout;  // too small to show a plot
  }

  for (std::size_t q = 0; q < session::kTrendQuantities; ++q) {
    const TrendLine& line = view.lines[q];
    const PlotRect pane{plotLeft, plotTop + static_cast<int>(q) * (paneHeight + kPaneGap),
                        plotWidth, paneHeight};
    layout.panes[q] = pane;
    const PaneScale scale(pane, line.axis, line.points.size());

    // The order is the layering: the shading covers the background, and the grid and the curve
    // must come later to stay visible on it.
    canvas.fillRect(pane, kPaneBackground);
    drawGaps(canvas, pane, scale, line.points);
    for (int quarter = 1; quarter < 4; ++quarter) {
      const int gridX = pane.x + quarter * pane.width / 4;
      const std::array<PlotPoint, 2> grid{{{gridX, pane.y + 1}, {gridX, pane.y + pane.height - 2}}};
      canvas.drawPolyline(grid, kGrid);
    }
    drawFrame(canvas, pane, kFrame);

    // The axis labels are left out along with the curve when no bucket has a value, though their
    // widths still counted for the margin.
    const bool anyValue = std::any_of(line.points.begin(), line.points.end(),
                                      [](const TrendPoint& p) { return p.hasValue; });
    if (anyValue) {
      drawCurve(canvas, scale, line.points, kTrendColours[q]);
      const std::string& high = axisLabels[q][0];
      const std::string& low = axisLabels[q][1];
      canvas.drawText({pane.x - 4 - canvas.textSize(high).width, pane.y}, high, kText);
      canvas.drawText({pane.x - 4 - canvas.textSize(low).width, pane.y + pane.height - lineHeight},
                      low, kText);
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

  const auto& labels = kTimeLabels[static_cast<std::size_t>(selected)];
  const int labelY = plotBottom + 4;
  canvas.drawText({plotLeft, labelY}, labels[0], kText);
  canvas.drawText({plotLeft + (plotWidth - canvas.textSize(labels[1]).width) / 2, labelY},
                  labels[1], kText);
  canvas.drawText({plotLeft + plotWidth - canvas.textSize(labels[2]).width, labelY}, labels[2],
                  kText);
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

void TrendWindow::replyDecoded(const meter::RegisterRows& rows) {
  for (std::size_t q = 0; q < session::kTrendQuantities; ++q) {
    // Kept even while the window is hidden, so that a later opening shows the last reply at once.
    m_latest[q] = rows[static_cast<std::size_t>(session::kTrendRegisters[q])].info;
  }
  if (isShown()) {
    repaint();
  }
}

// Paints now and moves the refresh on: while replies come, they repaint; the timer only moves
// the time axis once they stop.
void TrendWindow::repaint() {
  m_window->update();
  // The interval follows the bucket width but never drops below the minimum: buckets of 10 s would
  // refresh every 10 s, buckets of 1 s every 1.5 s.
  m_refreshTimer->start(std::max(kRefreshMinimum, session::TrendSeries::bucketWidth(m_span)));
}

void TrendWindow::paint(platform::Canvas& canvas) {
  m_layout = drawTrend(canvas, m_trend.view(m_span, m_clock.now()), m_span, m_latest);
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
