#pragma once
// The trend window: the session's trend of voltage, current, power and temperature drawn as
// four stacked panes against time, each on its own axis with its unit, the latest value of each
// beside its pane, over a span of 1, 10 or 60 minutes chosen with the buttons on top or the keys
// 1, 2 and 3. It only shows the trend the session keeps: opening, closing or repainting it
// changes nothing else.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meter/Decoder.h"
#include "platform/Clock.h"
#include "platform/PlotWindow.h"
#include "platform/TimerFactory.h"
#include "platform/Window.h"
#include "session/TrendSeries.h"

namespace orven::app {

inline constexpr std::string_view kTrendCaption = "Trend";

// The colours of the four quantities' curves and texts, by session::TrendQuantity.
inline constexpr std::array<platform::Colour, session::kTrendQuantities> kTrendColours{
    platform::rgb(31, 119, 180), platform::rgb(214, 39, 40), platform::rgb(44, 160, 44),
    platform::rgb(255, 127, 14)};
// The shading of a bucket in which a read brought no shown reply.
inline constexpr platform::Colour kTrendGapColour = platform::rgb(255, 226, 226);
// The grid lines: at each labelled value and each labelled time.
inline constexpr platform::Colour kTrendGridColour = platform::rgb(228, 228, 228);

// The labelled values of an axis: the multiples of a 1-2-5 step (1, 2 or 5 times a power of ten)
// inside its range, 3 to `maxCount` of them (`maxCount` at least 3, at most 6) where a step
// gives that many, otherwise 3 to 6; each label shows the step's decimal places.
struct AxisTicks {
  double step = 1;
  int decimals = 0;
  std::vector<double> values;  // ascending
};
AxisTicks axisTicks(const session::AxisRange& axis, int maxCount = 6);
// A value as an axis label: `decimals` places and the unit as the list's Info column writes
// them ("12.50V", "24.0℃"), never "-0".
std::string axisLabel(double value, int decimals, std::string_view unit);

// Where a paint put the things a click can hit.
struct TrendLayout {
  std::array<platform::PlotRect, session::kTrendSpans> spanButtons;
  std::array<platform::PlotRect, session::kTrendQuantities> panes;
  // What each pane's picture takes: its row across the whole width (axis labels, pane, name
  // and latest value).
  std::array<platform::PlotRect, session::kTrendQuantities> paneRows;
  friend bool operator==(const TrendLayout&, const TrendLayout&) = default;
};

// Whether two lines draw the same picture in a pane: the same axis, unit and points (their
// values, gaps and joins; not the time each bucket starts at, which moves with the clock).
bool samePicture(const session::TrendLine& a, const session::TrendLine& b);

// Paints `view` on the whole canvas, `selected` marked among the span buttons, `latest` (the
// texts of the last reply's values, by quantity) beside the panes; a pane whose row the canvas
// does not show is left out. Returns where it drew.
TrendLayout drawTrend(platform::Canvas& canvas, const session::TrendView& view,
                      session::TrendSpan selected,
                      const std::array<std::string, session::kTrendQuantities>& latest);

class TrendWindow {
 public:
  // Creates the plot window hidden, when the platform has one.
  TrendWindow(platform::Window& owner, platform::TimerFactory& timers, const platform::Clock& clock,
              const session::TrendSeries& trend);
  TrendWindow(const TrendWindow&) = delete;
  TrendWindow& operator=(const TrendWindow&) = delete;

  // Whether the platform offers the window at all.
  bool available() const { return m_window != nullptr; }
  // Shows the window, or brings it to the front.
  void open();
  bool isShown() const { return m_window && m_window->isShown(); }
  session::TrendSpan span() const { return m_span; }

  // A reply was decoded (the session's trend has it already): its values are the latest shown.
  void replyDecoded(const meter::RegisterRows& rows);

 private:
  void repaint();
  void restartRefresh();
  // The series' view of the span shown now, made again only when the series or the bucket of
  // now changed since it was last made: the paint a reply asks for takes the reply's view.
  std::shared_ptr<const session::TrendView> currentView();
  void paint(platform::Canvas& canvas);
  void click(platform::PlotPoint at);
  void character(char32_t character);
  void selectSpan(session::TrendSpan span);
  void hidden();

  const platform::Clock& m_clock;
  const session::TrendSeries& m_trend;
  std::unique_ptr<platform::PlotWindow> m_window;
  // Moves the time axis on while no reply comes; restarted by every repaint a reply asks for.
  std::unique_ptr<platform::Timer> m_refreshTimer;
  session::TrendSpan m_span = session::TrendSpan::OneMinute;
  std::array<std::string, session::kTrendQuantities> m_latest;
  std::optional<TrendLayout> m_layout;  // of the last paint
  struct MadeView {
    session::TrendSpan span;
    std::int64_t bucket;
    std::uint64_t changes;
    std::shared_ptr<const session::TrendView> view;
  };
  std::optional<MadeView> m_view;  // the last view made
  // What each pane shows since it was last painted: its line (of the view it was painted
  // from) and latest value; none before.
  struct ShownPane {
    std::shared_ptr<const session::TrendView> view;
    std::string latest;
  };
  std::array<std::optional<ShownPane>, session::kTrendQuantities> m_shown;
};

}  // namespace orven::app
