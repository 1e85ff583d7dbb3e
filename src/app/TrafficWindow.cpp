/*
 * Draws the traffic list and turns clicks, wheel notches and keys into a change of what the next
 * paint shows. Painting works from a TrafficView alone and returns the button rectangles and row
 * count, which the click and wheel handlers use, so neither acts before a first paint. Two
 * optionals carry the view's state: a copy of frames and counters while paused, and the bottom
 * row's frame number once the user has scrolled up. The handlers change these and ask the window
 * to update, while a timer settles the log and repaints when its last number or counters differ
 * from those last painted.
 */
#include "app/TrafficWindow.h"

#include <algorithm>
#include <string>

#include "app/PlotStyle.h"

namespace orven::app {

namespace {

using platform::Canvas;
using platform::Colour;
using platform::PlotPoint;
using platform::PlotRect;
using platform::rgb;
using session::LoggedFrame;

constexpr platform::PlotWindowLayout kTrafficLayout{
    .caption = kTrafficCaption, .client = {980, 520}, .minimumClient = {560, 240}};

using namespace plot_style;

constexpr Colour kQuietText = rgb(110, 110, 110);

constexpr int kColumnGap = 12;
// The bytes column shows this many bytes, then "…".
constexpr std::size_t kShownBytes = 16;

// The far strips lie at width - 1 and height - 1, so the frame stays inside `r` and covers the
// outermost pixels of what was filled before it.
void frameRect(Canvas& canvas, const PlotRect& r, Colour colour) {
  canvas.fillRect({r.x, r.y, r.width, 1}, colour);
  canvas.fillRect({r.x, r.y + r.height - 1, r.width, 1}, colour);
  canvas.fillRect({r.x, r.y, 1, r.height}, colour);
  canvas.fillRect({r.x + r.width - 1, r.y, 1, r.height}, colour);
}

// The width follows the text, so the caller places the next button from the returned rectangle.
// "Pause" and "Resume" may differ in width and shift the buttons after them, which is why hits are
// tested against the latest layout.
PlotRect button(Canvas& canvas, int x, int y, int height, std::string_view text, bool pressed) {
  const platform::PlotSize size = canvas.textSize(text);
  const PlotRect r{x, y, size.width + 2 * kButtonPadding, height};
  canvas.fillRect(r, pressed ? kSelectedButton : kButton);
  frameRect(canvas, r, kFrame);
  canvas.drawText({x + kButtonPadding, y + (height - size.height) / 2}, text,
                  pressed ? kSelectedText : kText);
  return r;
}

// A frame of 16 bytes is shown whole; one of 20 shows its first 16 and then "… (20 bytes)", the
// count being that of the full frame.
std::string shownBytes(const LoggedFrame& frame) {
  if (frame.bytes.size() <= kShownBytes) {
    return session::frameBytesText(frame);
  }
  LoggedFrame start;
  start.bytes.assign(frame.bytes.begin(),
                     frame.bytes.begin() + static_cast<std::ptrdiff_t>(kShownBytes));
  return session::frameBytesText(start) + " \u2026 (" + std::to_string(frame.bytes.size()) +
         " bytes)";
}

}  // namespace

TrafficLayout drawTraffic(Canvas& canvas, const TrafficView& view) {
  const platform::PlotSize size = canvas.size();
  const int line = canvas.textSize("Ag").height;
  TrafficLayout layout;
  canvas.fillRect({0, 0, size.width, size.height}, kBackground);

  // The buttons and the counters.
  const int buttonHeight = line + 8;
  int x = kMargin;
  layout.pauseButton = button(canvas, x, kMargin, buttonHeight,
                              view.paused ? kResumeButton : kPauseButton, view.paused);
  x += layout.pauseButton.width + kMargin;
  layout.clearButton = button(canvas, x, kMargin, buttonHeight, kClearButton, false);
  x += layout.clearButton.width + kMargin;
  layout.saveButton = button(canvas, x, kMargin, buttonHeight, kSaveTextButton, false);
  x += layout.saveButton.width + 2 * kMargin;
  canvas.drawText({x, kMargin + (buttonHeight - line) / 2}, session::countsText(view.counts),
                  kText);

  // The columns.
  const int rowHeight = line + 2;
  const int timeX = kMargin + 4;
  const int dirX = timeX + canvas.textSize("00:00:00.000").width + kColumnGap;
  const int bytesX = dirX + canvas.textSize("TX").width + kColumnGap;
  // Room for 48 digits, three for each of the 16 bytes, and for the suffix of a cut frame.
  // Measuring a fixed sample keeps the column in place whatever frames are shown.
  const int meaningX =
      bytesX + canvas.textSize(std::string(kShownBytes * 3, '0') + " \u2026 (89 bytes)").width;
  const int latencyWidth = canvas.textSize("latency").width;
  const int latencyX = size.width - kMargin - 4 - latencyWidth;

  const int headerY = kMargin + buttonHeight + kMargin;
  for (const auto& [at, title] :
       {std::pair{timeX, "time"}, std::pair{dirX, "dir"}, std::pair{bytesX, "bytes"},
        std::pair{meaningX, "meaning"}, std::pair{latencyX, "latency"}}) {
    canvas.drawText({at, headerY}, title, kQuietText);
  }
  const PlotRect list{kMargin, headerY + rowHeight, size.width - 2 * kMargin,
                      size.height - headerY - rowHeight - kMargin};
  canvas.fillRect(list, kPaneBackground);
  frameRect(canvas, list, kFrame);
  // Two pixels stay free at the top and bottom: a list 400 high with rows of 18 holds 396 / 18 =
  // 22. A window too low for the list gives 0, not a negative count.
  layout.rows = std::max(0, (list.height - 4) / rowHeight);

  // The rows: up to the bottom row's frame, as many as fit.
  const auto& frames = view.frames;
  std::size_t end = frames.size();
  // `end` is the index after the bottom row. Turning a number into an index relies on the frames
  // being numbered without gaps: with frames 101 to 600 and 300 at the bottom, end is 200 and
  // index 199 holds frame 300. If that frame has already left the front of the log, the oldest
  // full page is shown.
  if (view.lastShown && !frames.empty() && *view.lastShown < frames.back().number) {
    end = *view.lastShown < frames.front().number
              ? std::min<std::size_t>(frames.size(), static_cast<std::size_t>(layout.rows))
              : static_cast<std::size_t>(*view.lastShown - frames.front().number + 1);
  }
  // Taking the smaller of the two first keeps the unsigned subtraction from wrapping when fewer
  // frames than rows exist: end 5 with 20 rows begins at 0.
  const std::size_t begin = end - std::min(end, static_cast<std::size_t>(layout.rows));
  int y = list.y + 2;
  for (std::size_t i = begin; i < end; ++i, y += rowHeight) {
    const LoggedFrame& frame = frames[i];
    const bool bad = meter::isBadFrame(frame.meaning.kind);
    if (bad) {
      canvas.fillRect({list.x + 1, y, list.width - 2, rowHeight}, kBadFrameBackground);
    }
    // Bad wins over sent, so a bad frame is red in either direction.
    const Colour colour = bad                                                ? kBadFrameText
                          : frame.direction == session::FrameDirection::Sent ? kSentFrameText
                                                                             : kText;
    canvas.drawText({timeX, y + 1}, session::frameTimeText(frame, view.anchor), colour);
    canvas.drawText({dirX, y + 1}, session::directionText(frame.direction), colour);
    canvas.drawText({bytesX, y + 1}, shownBytes(frame), colour);
    canvas.drawText({meaningX, y + 1}, session::frameMeaningText(frame), colour);
    if (frame.latency) {
      canvas.drawText({latencyX, y + 1}, session::durationText(*frame.latency), colour);
    }
  }
  if (end < frames.size()) {
    const std::string newer =
        "\u25BC " + std::to_string(frames.size() - end) + " newer (scroll down to follow)";
    canvas.drawText({size.width - kMargin - canvas.textSize(newer).width, headerY}, newer,
                    kQuietText);
  }
  return layout;
}

TrafficWindow::TrafficWindow(platform::Window& owner, platform::TimerFactory& timers,
                             const platform::Clock& clock, const platform::WallClock& wallClock,
                             platform::Files& files, session::FrameLog& log)
    : m_owner(owner),
      m_clock(clock),
      m_wallClock(wallClock),
      m_files(files),
      m_log(log),
      m_window(owner.createPlotWindow(kTrafficLayout)) {
  // Without a plot window the timer is never created either, so open must test the window before
  // it touches the timer.
  if (!m_window) {
    return;
  }
  m_refreshTimer = timers.createTimer();
  m_refreshTimer->onTick([this] { refresh(); });
  m_window->onPaint([this](Canvas& canvas) { paint(canvas); });
  m_window->onClicked([this](PlotPoint at) { click(at); });
  m_window->onWheel([this](int notches) { wheel(notches); });
  m_window->onCharacter([this](char32_t c) { character(c); });
  m_window->onClosed([this] { m_refreshTimer->stop(); });
}

// Pause and scroll position are left alone, so a window closed while paused opens again still
// paused.
void TrafficWindow::open() {
  if (!m_window) {
    return;
  }
  m_window->show();
  m_window->update();
  m_refreshTimer->start(kTrafficRefresh);
}

void TrafficWindow::refresh() {
  // A frame whose silence has passed ends now rather than at the next byte.
  m_log.settle(m_clock.nowMicroseconds());
  // Settling comes first so that a frame it ends is noticed in this same tick. It runs while
  // paused too, because the log goes on; only the repaint is skipped, as the held picture cannot
  // change.
  if (!isPaused() && (m_log.lastNumber() != m_paintedNumber || m_log.counts() != m_paintedCounts)) {
    m_window->update();
  }
}

// The reference is good only until the pause is toggled or the log changes, so callers use it at
// once and do not keep it.
const std::deque<LoggedFrame>& TrafficWindow::shownFrames() const {
  return m_held ? m_held->frames : m_log.frames();
}

const session::ClockAnchor& TrafficWindow::anchor() {
  if (!m_anchor) {
    m_anchor = session::ClockAnchor{m_wallClock.now(), m_clock.nowMicroseconds()};
  }
  return *m_anchor;
}

void TrafficWindow::paint(Canvas& canvas) {
  // These are the log's own values even while paused. Resuming asks for an update itself, so
  // nothing that came during the pause is missed.
  m_paintedNumber = m_log.lastNumber();
  m_paintedCounts = m_log.counts();
  const TrafficView view{shownFrames(), m_held ? m_held->counts : m_log.counts(), anchor(),
                         isPaused(), m_lastShown};
  m_layout = drawTraffic(canvas, view);
}

void TrafficWindow::click(PlotPoint at) {
  if (!m_layout) {
    return;
  }
  if (m_layout->pauseButton.contains(at)) {
    togglePause();
  } else if (m_layout->clearButton.contains(at)) {
    clear();
  } else if (m_layout->saveButton.contains(at)) {
    save();
  }
}

void TrafficWindow::wheel(int notches) {
  const auto& frames = shownFrames();
  if (frames.empty() || !m_layout) {
    return;
  }
  // Signed numbers, so that scrolling up past frame 0 goes negative and is clamped instead of
  // wrapping.
  const std::int64_t first = static_cast<std::int64_t>(frames.front().number);
  const std::int64_t newest = static_cast<std::int64_t>(frames.back().number);
  // The bottom row cannot rise above a full first page.
  const std::int64_t lowest = std::min(newest, first + std::max(m_layout->rows, 1) - 1);
  const std::int64_t bottom =
      m_lastShown ? std::max(static_cast<std::int64_t>(*m_lastShown), first) : newest;
  // Positive notches move to older frames. With frames 101 to 600 and 20 rows, lowest is 120; one
  // notch up from the newest gives 597, and one back down gives 600.
  const std::int64_t moved =
      std::clamp(bottom - std::int64_t{notches} * kRowsPerNotch, lowest, newest);
  // Reaching the newest frame clears the number instead of storing it; a stored 600 would pin the
  // list there as later frames arrive.
  if (moved >= newest) {
    m_lastShown.reset();
  } else {
    m_lastShown = static_cast<std::uint64_t>(moved);
  }
  m_window->update();
}

void TrafficWindow::character(char32_t character) {
  if (character == U'\x1b') {
    m_window->hide();
    m_refreshTimer->stop();
  }
}

void TrafficWindow::togglePause() {
  if (m_held) {
    m_held.reset();
  } else {
    // A full copy, since the log goes on changing underneath. Both pausing and resuming return the
    // list to its newest frame.
    m_held = Held{m_log.frames(), m_log.counts()};
  }
  m_lastShown.reset();
  m_window->update();
}

void TrafficWindow::clear() {
  m_log.clear();
  if (m_held) {
    // An empty copy rather than none: the window stays paused, with no rows and fresh counters,
    // until the user resumes.
    m_held = Held{};
  }
  m_lastShown.reset();
  m_window->update();
}

void TrafficWindow::save() {
  // The frames as shown when the button was clicked, whatever comes while the dialog is open.
  const session::ClockAnchor now = anchor();  // a copy: the dialog's loop may paint
  // The whole text is built before the dialog opens, from all the frames of the shown list and not
  // only the rows in view. While paused that is the held copy, with its own counters.
  std::string content = session::countsText(m_held ? m_held->counts : m_log.counts()) + "\n";
  for (const LoggedFrame& frame : shownFrames()) {
    content += session::frameLine(frame, now);
  }
  const std::optional<std::string> path = m_owner.askSaveFileName(
      "Save as text", "orven-m42-traffic.txt", platform::Window::SaveMode::Replace);
  if (!path) {
    return;
  }
  // An empty error text means the file was written.
  if (const std::string error = m_files.replaceWhole(*path, content); !error.empty()) {
    m_owner.showWarning(kTrafficCaption, "Could not save " + *path + ": " + error);
  }
}

}  // namespace orven::app
