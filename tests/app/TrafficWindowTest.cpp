// The traffic window: opened from the register list's menu, it lists the session's frames
// against the scripted meter with its faults, bad ones in red with a mark, follows the newest
// frame unless scrolled up, holds while paused, clears, saves its text, and sends nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/TrafficWindow.h"
#include "support/AppHarness.h"
#include "support/TextFiles.h"

namespace orven::app {
namespace {

using namespace std::chrono_literals;
using fake::DrawCall;
using fake::FakeCanvas;
using fake::FakePlotWindow;
using test::App;
using ::testing::HasSubstr;

// Drives the traffic window through the fake platform and judges it by what it paints. The fixture
// connects to a scripted meter; read() makes the session log requests and replies, and each paint
// gives a canvas whose texts, colours and positions the helpers turn back into rows. The session's
// log fills whether the window is closed, scrolled or paused, so tests compare the painted rows
// with log() to tell what the window holds back. Faults and dialog answers are set before the
// action that uses them.
constexpr int kTrafficItem = 4;

class TrafficWindowTest : public ::testing::Test {
 protected:
  TrafficWindowTest() {
    app.attachMeter();
    app.connect();
  }
  // Only the saving test creates the folder; remove_all on a missing path does nothing and reports
  // no error.
  ~TrafficWindowTest() override { std::filesystem::remove_all(folder); }

  // Looked up by caption, since the main window has the trend's plot window as well.
  FakePlotWindow& plot() { return app.window().plotWindow(kTrafficCaption); }
  const session::FrameLog& log() const { return app.session().frameLog(); }
  void openTraffic() {
    app.list().rightClickOutsideRows();
    app.list().chooseMenuItem(kTrafficItem);
  }
  // Reads `n` times, 250 ms apart; the refresh ends what the silence ended.
  void read(int n) {
    for (int i = 0; i < n; ++i) {
      app.readData();
      app.advance(250ms);
    }
  }
  // The meaning column's texts of a paint, top row first.
  static std::vector<std::string> meanings(const FakeCanvas& canvas) {
    // Paired with y and sorted, so the result follows the rows on screen and not the order in
    // which the texts were drawn.
    std::vector<std::pair<int, std::string>> found;
    for (const DrawCall& call : canvas.calls()) {
      if (call.kind == DrawCall::Kind::Text &&
          (call.text.find("request") != std::string::npos ||
           call.text.find("reply") != std::string::npos || call.text.starts_with("! "))) {
        found.emplace_back(call.points.front().y, call.text);
      }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> texts;
    for (auto& [y, text] : found) {
      texts.push_back(text);
    }
    return texts;
  }
  // The time column's texts of a paint, top row first.
  static std::vector<std::string> times(const FakeCanvas& canvas) {
    std::vector<std::pair<int, std::string>> found;
    for (const DrawCall& call : canvas.calls()) {
      // Matches the shape 12:34:56.789: twelve characters, a colon at index 2 and a point at index
      // 8. The length is tested first, so both indices exist.
      if (call.kind == DrawCall::Kind::Text && call.text.size() == 12 && call.text[2] == ':' &&
          call.text[8] == '.') {
        found.emplace_back(call.points.front().y, call.text);
      }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> texts;
    for (auto& [y, text] : found) {
      texts.push_back(text);
    }
    return texts;
  }
  // The centre of the button drawn with `caption`.
  static platform::PlotPoint buttonAt(const FakeCanvas& canvas, std::string_view caption) {
    // The point returned lies two pixels right of and below the caption's text position. If the
    // caption was not drawn, the expectation fails and a default point is returned, so the empty
    // optional is never dereferenced.
    const std::optional<DrawCall> text = canvas.textStartingWith(caption);
    EXPECT_TRUE(text) << caption;
    return text ? platform::PlotPoint{text->points.front().x + 2, text->points.front().y + 2}
                : platform::PlotPoint{};
  }
  std::string timeOf(const session::LoggedFrame& frame) const {
    // The wall clock and the loop's clock are read at the same moment, giving frameTimeText a
    // matching pair from which to express the frame's time as a time of day.
    return session::frameTimeText(frame,
                                  {app.fake.wallClock.now(), app.fake.loop.nowMicroseconds()});
  }

  App app;
  // Process id and test name keep tests running at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("orven-traffic-" + std::to_string(::getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(TrafficWindowTest, ListsTheFramesKeptWhileClosedAndOpeningSendsNothing) {
  read(2);
  EXPECT_FALSE(plot().isShown());
  // Counted before the window opens, so a request sent by opening it or by the two seconds after
  // it would show.
  const std::size_t sent = app.writes().size();
  openTraffic();
  ASSERT_TRUE(plot().isShown());
  app.advance(2s);
  EXPECT_EQ(app.writes().size(), sent);  // the window only looks at the log
  const FakeCanvas canvas = plot().paint();
  EXPECT_EQ(
      meanings(canvas),
      (std::vector<std::string>{
          "read request: address 1, start 0x0000, count 42", "reply OK: address 1, 42 registers",
          "read request: address 1, start 0x0000, count 42", "reply OK: address 1, 42 registers"}));
  EXPECT_TRUE(canvas.textStartingWith("sent 2  good 2  bad CRC 0  exceptions 0  lost 0"));
  // Address 1, function 3, start 0x0000, count 0x002A = 42, then the CRC. The reply below has the
  // byte count 0x54 = 84, two bytes for each of the 42 registers.
  EXPECT_TRUE(canvas.textStartingWith("01 03 00 00 00 2A C4 15"));
  EXPECT_TRUE(canvas.textStartingWith("01 03 54 "));
  EXPECT_TRUE(canvas.textStartingWith("20.0 ms"));  // the reply's latency
}

TEST_F(TrafficWindowTest, BadFramesAreRedWithAMarkThatReadsWithoutColour) {
  openTraffic();
  // Each fault is set for one reply, so the four reads give in turn a bad CRC, an exception, no
  // reply, and a good reply with a stray byte.
  app.meter().damageNext = 1;
  read(1);
  app.meter().refuseNext = 1;
  app.meter().exception = 0x02;
  read(1);
  app.meter().dropNext = 1;
  read(1);
  app.advance(2s);  // the reply time-out
  app.meter().stray = {0x00};
  read(1);
  const FakeCanvas canvas = plot().paint();
  std::vector<std::string> red;
  for (const DrawCall& call : canvas.callsIn(DrawCall::Kind::Text, kBadFrameText)) {
    if (call.text.starts_with("! ")) {
      red.push_back(call.text);
    }
  }
  // Three marks for four faults: the dropped reply has no frame to list and shows only in the lost
  // counter.
  EXPECT_EQ(red, (std::vector<std::string>{"! bad CRC", "! exception 2 (illegal data address)",
                                           "! stray bytes"}));
  // Each bad row on its own tint, the good ones without.
  EXPECT_EQ(canvas.callsIn(DrawCall::Kind::Fill, kBadFrameBackground).size(), 3u);
  for (const std::string& text : meanings(canvas)) {
    // An equality, so it tests both ways: a bad row must have the mark, and a request or an OK
    // reply must not.
    EXPECT_EQ(text.starts_with("! "),
              text.find("OK") == std::string::npos && text.find("request") == std::string::npos)
        << text;
  }
  ASSERT_TRUE(canvas.textStartingWith("sent "));
  // The four requests are accounted for by good, bad CRC, exceptions and lost, one each; stray
  // bytes count apart from them.
  EXPECT_EQ(canvas.textStartingWith("sent ")->text,
            "sent 4  good 1  bad CRC 1  exceptions 1  lost 1  stray bytes 1");
}

TEST_F(TrafficWindowTest, FollowsTheNewestUnlessScrolledUpAndHoldsWhilePaused) {
  openTraffic();
  read(40);  // 80 frames, more than the list holds
  FakeCanvas canvas = plot().paint();
  std::vector<std::string> shown = times(canvas);
  ASSERT_GT(shown.size(), 5u);
  // The list must be too short for the log, or there would be nothing to scroll.
  ASSERT_LT(shown.size(), log().frames().size());
  EXPECT_EQ(shown.back(), timeOf(log().frames().back()));

  // Scrolled up two notches: six rows back, and kept there while frames come.
  plot().turnWheel(2);
  // Two notches of three rows put the bottom row six above the newest: index size - 1 - 6. The
  // text is taken now because the next reads lengthen the log.
  const std::string bottom = timeOf(log().frames()[log().frames().size() - 7]);
  EXPECT_EQ(times(plot().paint()).back(), bottom);
  read(3);
  canvas = plot().paint();
  EXPECT_EQ(times(canvas).back(), bottom);
  EXPECT_FALSE(app.mainWindow().trafficWindow().followsNewest());
  // Six rows scrolled back plus six frames from the three reads make 12.
  EXPECT_TRUE(canvas.textStartingWith("\u25BC 12 newer"));
  // Back down: it follows again.
  plot().turnWheel(-10);
  EXPECT_TRUE(app.mainWindow().trafficWindow().followsNewest());
  EXPECT_EQ(times(plot().paint()).back(), timeOf(log().frames().back()));

  // Paused: rows and counters hold while the log goes on.
  plot().click(buttonAt(plot().paint(), kPauseButton));
  const FakeCanvas held = plot().paint();
  EXPECT_TRUE(held.textStartingWith(kResumeButton));
  // Adds eight frames to the log; the paints before and after must still agree in rows and
  // counters.
  read(4);
  const FakeCanvas later = plot().paint();
  EXPECT_EQ(times(later), times(held));
  EXPECT_EQ(later.textStartingWith("sent ")->text, held.textStartingWith("sent ")->text);
  plot().click(buttonAt(later, kResumeButton));
  // Resuming goes straight to the newest frame, including those logged during the pause.
  EXPECT_EQ(times(plot().paint()).back(), timeOf(log().frames().back()));
}

TEST_F(TrafficWindowTest, ClearEmptiesTheListAndTheCounters) {
  openTraffic();
  read(2);
  plot().click(buttonAt(plot().paint(), kClearButton));
  const FakeCanvas canvas = plot().paint();
  EXPECT_TRUE(meanings(canvas).empty());
  EXPECT_TRUE(canvas.textStartingWith("sent 0  good 0"));
  read(1);
  // The request and reply of one new read: clearing removed the old rows but did not stop the
  // listing.
  EXPECT_EQ(meanings(plot().paint()).size(), 2u);
}

TEST_F(TrafficWindowTest, SavesItsFramesAsTextWithThePasswordMasked) {
  // The folder has to exist before the save, which writes the file into it.
  std::filesystem::create_directories(folder);
  openTraffic();
  app.button("发送密码").click();  // "pwd=0000", then a read
  app.advance(250ms);
  app.window().answerSaveDialog((folder / "traffic.txt").string());
  plot().click(buttonAt(plot().paint(), kSaveTextButton));
  // Stops here if the save was warned of, before the file is read.
  ASSERT_TRUE(app.window().warnings().empty());
  const std::string saved = test::readFile(folder / "traffic.txt");
  const std::vector<std::string> lines = test::lines(saved);
  ASSERT_EQ(lines.size(), 4u) << saved;
  // The password command counts as sent but not as good; only the read after it has a reply that
  // does.
  EXPECT_EQ(lines[0], "sent 2  good 1  bad CRC 0  exceptions 0  lost 0  stray bytes 0");
  EXPECT_THAT(lines[1], HasSubstr("  TX  70 77 64 3D ****  text command: pwd=****"));
  EXPECT_THAT(lines[2], HasSubstr("  TX  01 03 00 00 00 2A C4 15  read request"));
  EXPECT_THAT(lines[3], HasSubstr("reply OK"));
  // The password must be gone in both forms the line has: 30 30 30 30 are the bytes of "0000", and
  // the text would show it plainly.
  EXPECT_THAT(saved, ::testing::Not(HasSubstr("30 30 30 30")));
  EXPECT_THAT(saved, ::testing::Not(HasSubstr("pwd=0000")));
}

}  // namespace
}  // namespace orven::app
