// The log's rules over a file in memory: what of an existing file is read, what a refusal
// quotes, when the file is synced, and what a failed line leaves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/FakeEventLoop.h"
#include "fake/MemoryFiles.h"
#include "session/CsvLog.h"

namespace orven::session {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class CsvLogTest : public ::testing::Test {
 protected:
  fake::FakeEventLoop clock;
  fake::MemoryFiles files;
  CsvLog log{files, clock};
  const std::string header = "time,0x0003 [V]\n";
};

TEST_F(CsvLogTest, OfAnExistingFileNoMoreThanAHeaderAndOneByteIsReadAndAtMost200Quoted) {
  // A file of one long line without a line break, as anything else might be.
  files.state.content = std::string(300, 'x') + "\xE4\xB8\xAD" + std::string(1000, 'y');
  const CsvLog::OpenResult opened = log.open("f.csv", std::string(250, 'h') + "\n");
  EXPECT_EQ(opened.status, CsvLog::Status::HeaderDiffers);
  EXPECT_THAT(files.state.headsAsked, ElementsAre(252U));
  EXPECT_EQ(opened.fileHeader, std::string(200, 'x') + "...");
  // A cut never splits a character.
  files.state.content = std::string(199, 'x') + "\xE4\xB8\xAD" + "\n";
  EXPECT_EQ(log.open("f.csv", std::string(250, 'h') + "\n").fileHeader,
            std::string(199, 'x') + "...");
  // A short first line is quoted whole, without its line break.
  files.state.content = "time,0x0004 [A]\r\n1,2\n";
  EXPECT_EQ(log.open("f.csv", header).fileHeader, "time,0x0004 [A]");
  EXPECT_FALSE(log.isOpen());
}

TEST_F(CsvLogTest, TheHeaderMatchesWithEitherLineBreakOrAsTheWholeFile) {
  for (const std::string content :
       {"time,0x0003 [V]\n1,2\n", "time,0x0003 [V]\r\n1,2\r\n", "time,0x0003 [V]"}) {
    SCOPED_TRACE(content);
    files.state.content = content;
    EXPECT_EQ(log.open("f.csv", header).status, CsvLog::Status::Opened);
    EXPECT_EQ(log.close(), true);
  }
  // The header followed by more on its line is another header.
  files.state.content = "time,0x0003 [V],0x0004 [A]\n";
  EXPECT_EQ(log.open("f.csv", header).status, CsvLog::Status::HeaderDiffers);
}

TEST_F(CsvLogTest, SyncsAtMostOnceASecondAndWhenClosed) {
  ASSERT_EQ(log.open("f.csv", header).status, CsvLog::Status::Opened);
  EXPECT_EQ(files.state.syncs, 0);
  std::vector<int> syncsAfterEach;
  for (const auto at : {0ms, 300ms, 600ms, 999ms, 1000ms, 1500ms, 2100ms}) {
    clock.advance(at - clock.now());
    ASSERT_TRUE(log.append("line\n"));
    syncsAfterEach.push_back(files.state.syncs);
  }
  EXPECT_THAT(syncsAfterEach, ElementsAre(1, 1, 1, 1, 2, 2, 3));
  EXPECT_TRUE(log.close());
  EXPECT_EQ(files.state.syncs, 3) << "nothing appended since the last sync";
  ASSERT_EQ(log.open("f.csv", header).status, CsvLog::Status::Opened);
  clock.advance(10ms);
  ASSERT_TRUE(log.append("line\n"));
  ASSERT_TRUE(log.append("line\n"));
  EXPECT_EQ(files.state.syncs, 4);
  EXPECT_TRUE(log.close());
  EXPECT_EQ(files.state.syncs, 5) << "the last line reaches the disk at the stop";
}

TEST_F(CsvLogTest, AStreamGetsTheHeaderAndIsNeverRead) {
  files.state.stream = true;
  files.state.content = "whatever a reader left";
  ASSERT_EQ(log.open("/dev/null", header).status, CsvLog::Status::Opened);
  EXPECT_EQ(files.state.content, "whatever a reader left" + header);
}

TEST_F(CsvLogTest, AFailedLineClosesTheLogWithTheReason) {
  ASSERT_EQ(log.open("f.csv", header).status, CsvLog::Status::Opened);
  files.state.failNextAppend = "No space left on device";
  EXPECT_FALSE(log.append("line\n"));
  EXPECT_EQ(log.error(), "No space left on device");
  EXPECT_FALSE(log.isOpen());
  EXPECT_EQ(files.state.content, header);
}

}  // namespace
}  // namespace orven::session
