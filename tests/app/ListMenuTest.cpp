// The register list's context menu and Ctrl+C: what each item puts on the clipboard or in a
// file, that opening the menu on a row acts on an edit exactly as a left click there, and the
// log's lines and its failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "app/MainWindowLayout.h"
#include "app/RegisterListMenu.h"
#include "session/ReadingCsv.h"
#include "support/AppHarness.h"
#include "support/TextFiles.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace orven::app {
namespace {

using namespace std::chrono_literals;
using fake::EditEnd;
using fake::FakeReportList;
using test::App;
using test::Bytes;
using test::lines;
using test::readFile;

enum Item { kCopy = 0, kSave = 1, kLog = 2 };

std::vector<int> allRegisters() {
  std::vector<int> all(meter::kRegisterCount);
  std::iota(all.begin(), all.end(), 0);
  return all;
}

class ListMenuTest : public ::testing::Test {
 protected:
  ListMenuTest() {
    std::filesystem::create_directories(folder);
    app.attachMeter();
    app.connect();
    app.readData();
    app.advance(100ms);
  }
  ~ListMenuTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  FakeReportList& list() { return app.list(); }
  fake::FakeWindow& window() { return app.window(); }
  // Row `row` as the list shows it, tab-separated on one line: the line breaks some notes hold
  // become blanks.
  std::string shownRow(int row) const {
    std::string line;
    for (int c = 0; c < 5; ++c) {
      line += (c > 0 ? "\t" : "") + app.list().cellText(row, c);
    }
    std::replace_if(
        line.begin(), line.end(), [](char ch) { return ch == '\r' || ch == '\n'; }, ' ');
    return line + "\n";
  }
  std::string allShownRows() const {
    std::string text;
    for (int r = 0; r < 42; ++r) {
      text += shownRow(r);
    }
    return text;
  }
  // Opens the menu outside the rows and picks `item`, answering its dialog with `path`.
  void choose(Item item, std::optional<std::filesystem::path> path = std::nullopt) {
    if (path) {
      window().answerSaveDialog(path->string());
    }
    list().rightClickOutsideRows();
    list().chooseMenuItem(item);
  }
  // Whether the menu offers "Stop logging".
  bool logging() {
    list().rightClickOutsideRows();
    const bool on = list().menu()->at(kLog).text == "Stop logging";
    list().dismissMenu();
    return on;
  }
  // The time the fake wall clock gives now.
  platform::LocalTime now() const { return app.fake.wallClock.now(); }

  inline static const std::string kTitles = "Data\tInfo\tHEX\tAddress\tNotes\n";
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("orven-menu-" +
       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  App app;
};

// Copy shows its key; separators part Copy and Save from the log, the trend and the traffic,
// and those from the meter's settings.
TEST_F(ListMenuTest, TheMenuShowsItsItemsWithTheirMnemonicsKeyAndSeparator) {
  App fresh;  // no reply yet: nothing to save
  fresh.list().rightClickOutsideRows();
  using Shown = std::vector<FakeReportList::ShownItem>;
  EXPECT_EQ(fresh.list().menu(), (Shown{{"&Copy", true, "Ctrl+C", false},
                                        {"Save as CS&V\u2026", false, "", false},
                                        {"&Log to CSV\u2026", true, "", true},
                                        {"&Trend\u2026", true, "", false},
                                        {"Tr&affic\u2026", true, "", false},
                                        {"Save &meter settings\u2026", false, "", true},
                                        {"Loa&d meter settings\u2026", false, "", false}}));

  list().rightClickRow(4);
  EXPECT_EQ(list().menu(), (Shown{{"&Copy", true, "Ctrl+C", false},
                                  {"Save as CS&V\u2026", true, "", false},
                                  {"&Log to CSV\u2026", true, "", true},
                                  {"&Trend\u2026", true, "", false},
                                  {"Tr&affic\u2026", true, "", false},
                                  {"Save &meter settings\u2026", true, "", true},
                                  {"Loa&d meter settings\u2026", true, "", false}}));
  list().dismissMenu();
  choose(kLog, folder / "log.csv");
  ASSERT_TRUE(app.window().warnings().empty());
  list().pressMenuKey();
  EXPECT_EQ(list().menu()->at(kLog).text, "Stop logging");
}

// Which rows "Copy" and Ctrl+C put on the clipboard.
struct CopyCase {
  const char* name;
  std::function<void(FakeReportList&)> gestures;
  std::optional<int> row;  // the row copied, none for all
};

const CopyCase kCopies[] = {
    {"RightClickOnARow",
     [](auto& l) {
       l.rightClickRow(3);
       l.chooseMenuItem(kCopy);
     },
     3},
    {"OutsideTheRowsWithNoneSelected",
     [](auto& l) {
       l.rightClickOutsideRows();
       l.chooseMenuItem(kCopy);
     },
     std::nullopt},
    {"MenuKeyOnTheSelectedRow",
     [](auto& l) {
       l.clickRow(41);
       l.pressMenuKey();
       l.chooseMenuItem(kCopy);
     },
     41},
    {"CtrlCCopiesEveryRow",
     [](auto& l) {
       l.clickRow(5);
       l.pressCopyKey();
     },
     std::nullopt},
};

class CopyTest : public ListMenuTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTest, PutsTheTitlesAndTheRowsOnTheClipboard) {
  GetParam().gestures(list());
  const std::string expected =
      kTitles + (GetParam().row ? shownRow(*GetParam().row) : allShownRows());
  EXPECT_EQ(window().clipboardText(), expected);
  EXPECT_EQ(lines(window().clipboardText()).size(), GetParam().row ? 2U : 43U);
  if (!GetParam().row) {
    EXPECT_NE(window().clipboardText().find("\t0x0009\t0009H Set    Nominal battery"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Gestures, CopyTest, ::testing::ValuesIn(kCopies),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ListMenuTest, CopyTakesTheRowSelectedWhenTheMenuOpenedThoughAReplyClearedIt) {
  list().rightClickRow(6);
  app.readData();  // the reply replaces every row: none is selected any more
  app.advance(100ms);
  ASSERT_EQ(list().currentRow(), -1);
  list().chooseMenuItem(kCopy);
  EXPECT_EQ(window().clipboardText(), kTitles + shownRow(6));
}

// The row the open menu highlights is the one Copy takes: the row right-clicked or selected for
// the Menu key, none (every row) outside the rows with none selected.
TEST_F(ListMenuTest, TheOpenMenuHighlightsTheRowCopyTakes) {
  const auto expectHighlightedAndCopied = [this](std::optional<int> row) {
    ASSERT_TRUE(list().menu().has_value());
    EXPECT_EQ(list().menuRow(), row);
    list().chooseMenuItem(kCopy);
    EXPECT_EQ(window().clipboardText(), kTitles + (row ? shownRow(*row) : allShownRows()));
  };
  list().rightClickRow(3);
  expectHighlightedAndCopied(3);
  list().clickRow(41);
  list().pressMenuKey();
  expectHighlightedAndCopied(41);
  app.readData();  // no row selected after the reply
  app.advance(100ms);
  list().rightClickOutsideRows();
  expectHighlightedAndCopied(std::nullopt);
  // The highlight ends with the menu, chosen or dismissed.
  list().rightClickRow(8);
  EXPECT_EQ(list().menuRow(), 8);
  list().dismissMenu();
  EXPECT_EQ(list().menuRow(), std::nullopt);
}

// A right click on a row during a pending edit acts on the edit flow exactly as a left click
// there: the same writes, the same state, the same follow-up.
struct PendingCase {
  const char* name;
  std::function<void(FakeReportList&)> leave;  // how the edit of row 3 was left pending
  int clicked;
};

const PendingCase kPending[] = {
    {"TabThenOtherRow", [](auto& l) { l.endEditConfirm("00100", EditEnd::Tab); }, 7},
    {"TabThenSameRow", [](auto& l) { l.endEditConfirm("00100", EditEnd::Tab); }, 3},
    {"OtherControlThenOtherRow",
     [](auto& l) { l.endEditConfirm("00200", EditEnd::FocusOtherControl); }, 9},
};

class PendingEditTest : public ::testing::TestWithParam<PendingCase> {
 protected:
  struct Outcome {
    std::vector<Bytes> writes;
    session::EditState state;
    bool followUp;
    int current;
    int editing;
  };
  static Outcome run(const PendingCase& c, bool right) {
    App app;
    app.attachMeter();
    app.connect();
    app.readData();
    app.advance(100ms);
    const std::size_t before = app.writes().size();
    app.list().beginEdit(3);
    c.leave(app.list());
    if (right) {
      app.list().rightClickRow(c.clicked);
    } else {
      app.list().clickRow(c.clicked);
    }
    Outcome outcome{{app.writes().begin() + static_cast<long>(before), app.writes().end()},
                    app.editState(),
                    app.followUpTimer().isRunning(),
                    app.list().currentRow(),
                    app.list().editingRow()};
    if (right) {
      // Choosing an item raises no list event: nothing more goes out, the edit flow stays.
      app.list().chooseMenuItem(kCopy);
      EXPECT_EQ(app.writes().size() - before, outcome.writes.size());
      EXPECT_EQ(app.editState(), outcome.state);
    }
    return outcome;
  }
};

TEST_P(PendingEditTest, RightClickActsAsALeftClick) {
  const Outcome left = run(GetParam(), false);
  const Outcome right = run(GetParam(), true);
  ASSERT_EQ(left.writes.size(), 1U);  // the pending write went out on the left click
  EXPECT_EQ(right.writes, left.writes);
  EXPECT_EQ(right.state, left.state);
  EXPECT_EQ(right.followUp, left.followUp);
  EXPECT_EQ(right.current, left.current);
  EXPECT_EQ(right.editing, -1);
}

INSTANTIATE_TEST_SUITE_P(Edits, PendingEditTest, ::testing::ValuesIn(kPending),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ListMenuTest, SaveWritesTheLastReplyAsTheCommandLineReadDoes) {
  platform::LocalTime replyTime = now();
  replyTime.utc -= 80ms;  // the reply came 20 ms after the read
  const meter::RegisterRows rows = meter::decodeReply({1, app.meter().registers});
  app.advance(5s);  // the last reply keeps its time
  const std::filesystem::path path = folder / "reading.csv";
  {
    std::ofstream old(path);
    old << "an older file, replaced whole\n";
  }
  choose(kSave, path);

  ASSERT_EQ(window().saveDialogs().size(), 1U);
  EXPECT_EQ(window().saveDialogs()[0].mode, platform::Window::SaveMode::Replace);
  const std::string saved = readFile(path);
  EXPECT_EQ(saved,
            session::readingHeader() + session::readingRows(replyTime, rows, allRegisters()));
  EXPECT_TRUE(saved.starts_with("time,address,name,raw,value,unit,text\n"));
  for (const char* reg :
       {"\n2026-12-22T14:00:00.020+01:00,0,", "\n2026-12-22T14:00:00.020+01:00,3,",
        "\n2026-12-22T14:00:00.020+01:00,41,"}) {
    EXPECT_NE(saved.find(reg), std::string::npos) << reg;
  }
  EXPECT_TRUE(window().warnings().empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);  // no part left
}

TEST_F(ListMenuTest, AFailedSaveNamesTheFileAndACancelledOneWritesNothing) {
  choose(kSave);  // cancelled
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_TRUE(window().warnings().empty());

  const std::filesystem::path missing = folder / "gone" / "reading.csv";
  choose(kSave, missing);
  ASSERT_EQ(window().warnings().size(), 1U);
  EXPECT_NE(window().warnings()[0].text.find(missing.string()), std::string::npos);
  // The system's reason: ENOENT's text, or Windows' ERROR_PATH_NOT_FOUND.
#ifdef _WIN32
  const std::string reason = "(error 3)";
#else
  const std::string reason = "No such file";
#endif
  EXPECT_NE(window().warnings()[0].text.find(reason), std::string::npos)
      << window().warnings()[0].text;
}

class LogTest : public ListMenuTest {
 protected:
  // Polling every 3 s from now (100 ms): the replies come at 3.12 s, 6.12 s, ...
  LogTest() { app.check("自动读取选择框").click(); }
  // Up to the next reply, decoded with `volts` in register 3; its line as the log must write it.
  std::string nextReply(std::uint16_t volts, std::chrono::milliseconds step = 3000ms) {
    app.meter().registers[3] = volts;
    app.advance(step);
    return session::logLine(now(), meter::decodeReply({1, app.meter().registers}), all);
  }
  const std::vector<int> all = allRegisters();
  const std::filesystem::path path = folder / "log.csv";
};

TEST_F(LogTest, EachReplyFromNowOnIsOneLineUnderTheCommandLineHeader) {
  choose(kLog, path);
  EXPECT_EQ(window().saveDialogs().at(0).mode, platform::Window::SaveMode::Append);
  EXPECT_TRUE(logging());
  EXPECT_EQ(readFile(path), session::logHeader(all));  // the reply before the log is not in it
  std::string expected = session::logHeader(all);
  expected += nextReply(2301, 3020ms);
  expected += nextReply(2298);
  expected += nextReply(2310);
  EXPECT_EQ(readFile(path), expected);
  const std::vector<std::string> logLines = lines(expected);
  ASSERT_EQ(logLines.size(), 4U);
  EXPECT_TRUE(logLines[0].starts_with("time,0x0000,0x0001,")) << logLines[0];
  EXPECT_TRUE(logLines[1].starts_with("2026-12-22T14:00:03.120+01:00,")) << logLines[1];

  choose(kLog);  // "Stop logging": no dialog
  EXPECT_EQ(window().saveDialogs().size(), 1U);
  EXPECT_FALSE(logging());
  nextReply(2320);
  EXPECT_EQ(readFile(path), expected);
}

TEST_F(LogTest, AnExistingLogContinuesWithoutASecondHeaderAndAForeignFileIsRefused) {
  const std::string earlier = session::logHeader(all) + "2026-12-21T10:00:00.000+01:00,1\n";
  { std::ofstream(path, std::ios::binary) << earlier; }
  choose(kLog, path);
  const std::string line = nextReply(2301, 3020ms);
  EXPECT_EQ(readFile(path), earlier + line);
  choose(kLog);  // stop

  const std::filesystem::path foreign = folder / "other.csv";
  const std::string other = "time,address,name,raw,value,unit,text\n";
  { std::ofstream(foreign, std::ios::binary) << other; }
  choose(kLog, foreign);
  EXPECT_FALSE(logging());
  ASSERT_EQ(window().warnings().size(), 1U);
  EXPECT_NE(window().warnings()[0].text.find(foreign.string()), std::string::npos);
  nextReply(2302);
  EXPECT_EQ(readFile(foreign), other);
}

#ifndef _WIN32
// A write error: the file may grow by no more than a few bytes, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_old{};
  void (*m_oldHandler)(int) = nullptr;
};

#endif

TEST_F(LogTest, AWriteErrorStopsTheLogWithAMessageAndPollingGoesOn) {
#ifdef _WIN32
  GTEST_SKIP() << "no per-process file size limit to make a write fail";
#else
  choose(kLog, path);
  const std::string header = session::logHeader(all);
  {
    const FileSizeLimit limit(header.size() + 10);
    nextReply(2301, 3020ms);
  }
  EXPECT_FALSE(logging());
  ASSERT_EQ(window().warnings().size(), 1U);
  const std::string& text = window().warnings()[0].text;
  EXPECT_NE(text.find(path.string()), std::string::npos) << text;
  EXPECT_NE(text.find("File too large"), std::string::npos) << text;

  const std::size_t writes = app.writes().size();
  nextReply(2302);
  EXPECT_TRUE(app.pollingTimer().isRunning());
  EXPECT_EQ(app.writes().size(), writes + 1);
  EXPECT_EQ(app.data(3), "02302");
  EXPECT_EQ(window().warnings().size(), 1U);  // one message, not one per reply
  EXPECT_EQ(readFile(path).substr(0, header.size()), header);
#endif
}

}  // namespace
}  // namespace orven::app
