#pragma once
// The traffic window: the session's frame log as a list, one row a frame (time, direction,
// bytes, meaning, latency), newest at the bottom and followed unless the user has scrolled up
// with the wheel; the counters on top with Pause (the list and counters hold while the log
// goes on), Clear and "Save as text…". Bad frames are drawn in red with a "!" before their
// meaning, which reads without colour too. It only shows the log the session keeps: opening,
// closing or repainting it sends nothing and changes nothing else.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/PlotWindow.h"
#include "platform/TimerFactory.h"
#include "platform/WallClock.h"
#include "platform/Window.h"
#include "session/FrameLog.h"
#include "session/TrafficText.h"

namespace orven::app {

inline constexpr std::string_view kTrafficCaption = "Traffic";
inline constexpr std::string_view kPauseButton = "Pause";
inline constexpr std::string_view kResumeButton = "Resume";
inline constexpr std::string_view kClearButton = "Clear";
inline constexpr std::string_view kSaveTextButton = "Save as text\u2026";

// The text and background of a bad frame's row, of a sent frame's text.
inline constexpr platform::Colour kBadFrameText = platform::rgb(192, 0, 0);
inline constexpr platform::Colour kBadFrameBackground = platform::rgb(255, 232, 232);
inline constexpr platform::Colour kSentFrameText = platform::rgb(0, 64, 160);

// How often a shown window ends frames whose silence has passed and looks for new ones.
inline constexpr std::chrono::milliseconds kTrafficRefresh{100};
// Rows one notch of the wheel scrolls.
inline constexpr int kRowsPerNotch = 3;

// What one paint shows: the frames (oldest first) and the counters.
struct TrafficView {
  const std::deque<session::LoggedFrame>& frames;
  const session::TrafficCounts& counts;
  session::ClockAnchor anchor;
  bool paused = false;
  // The number of the bottom row's frame; none to show the newest.
  std::optional<std::uint64_t> lastShown;
};

// Where a paint put what a click can hit, and how many rows the list holds.
struct TrafficLayout {
  platform::PlotRect pauseButton;
  platform::PlotRect clearButton;
  platform::PlotRect saveButton;
  int rows = 0;
};

// Paints `view` on the whole canvas. Returns where it drew.
TrafficLayout drawTraffic(platform::Canvas& canvas, const TrafficView& view);

class TrafficWindow {
 public:
  // Creates the plot window hidden, when the platform has one.
  TrafficWindow(platform::Window& owner, platform::TimerFactory& timers,
                const platform::Clock& clock, const platform::WallClock& wallClock,
                platform::Files& files, session::FrameLog& log);
  TrafficWindow(const TrafficWindow&) = delete;
  TrafficWindow& operator=(const TrafficWindow&) = delete;

  bool available() const { return m_window != nullptr; }
  // Shows the window, or brings it to the front.
  void open();
  bool isShown() const { return m_window && m_window->isShown(); }
  bool isPaused() const { return m_held.has_value(); }
  // Whether the list follows the newest frame (the user has not scrolled up).
  bool followsNewest() const { return !m_lastShown.has_value(); }

 private:
  struct Held {
    std::deque<session::LoggedFrame> frames;
    session::TrafficCounts counts;
  };

  void refresh();
  void paint(platform::Canvas& canvas);
  void click(platform::PlotPoint at);
  void wheel(int notches);
  void character(char32_t character);
  void togglePause();
  void clear();
  void save();
  const std::deque<session::LoggedFrame>& shownFrames() const;
  // The time of day of the monotonic clock, taken once: each frame keeps the time it is shown
  // with, whatever the two clocks' readings round to later.
  const session::ClockAnchor& anchor();

  platform::Window& m_owner;
  const platform::Clock& m_clock;
  const platform::WallClock& m_wallClock;
  platform::Files& m_files;
  session::FrameLog& m_log;
  std::unique_ptr<platform::PlotWindow> m_window;
  std::unique_ptr<platform::Timer> m_refreshTimer;
  std::optional<session::ClockAnchor> m_anchor;
  std::optional<Held> m_held;  // while paused
  std::optional<std::uint64_t> m_lastShown;
  // What the last paint showed, to paint again only when something changed.
  std::uint64_t m_paintedNumber = 0;
  session::TrafficCounts m_paintedCounts;
  std::optional<TrafficLayout> m_layout;
};

}  // namespace orven::app
