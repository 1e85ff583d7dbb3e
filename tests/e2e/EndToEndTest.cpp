// The whole tool on the real Qt window and a real pseudo-terminal, against the virtual meter:
// reading, rejected replies, editing with read-back, the address register, and polling that
// survives lost replies.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

#include "support/ToolDriver.h"

namespace orven {
namespace {

using test::ToolDriver;

TEST(EndToEndTest, ConnectThenReadDataFillsAllRows) {
  ToolDriver tool({"--static"});
  ASSERT_EQ(tool.startError(), "");
  ASSERT_TRUE(tool.click("联机按钮"));
  ASSERT_TRUE(tool.click("读取数据"));
  ASSERT_TRUE(tool.waitForRefresh(0));
  EXPECT_EQ(tool.widget<QTableWidget>("超级列表框1")->rowCount(), 42);
  EXPECT_EQ(tool.cell(0, 0), "00001");
  EXPECT_EQ(tool.cell(0x23, 1), "192.168");
  EXPECT_EQ(tool.cell(0x24, 1), ".1.100");
  EXPECT_EQ(tool.cell(0x25, 1), ":502");
  EXPECT_EQ(tool.cell(0x29, 3), "0x0029");
  EXPECT_EQ(tool.cell(0x25, 4), "0025H IP Port");
  EXPECT_TRUE(tool.cell(0x03, 1).endsWith("V"));
  // The settings file now holds both selections.
  EXPECT_EQ(tool.storedValue("Modbus_id"), "0");
  EXPECT_EQ(tool.storedValue("Modbus_com"), "0");
}

TEST(EndToEndTest, AReplyWithABadCrcChangesNoRow) {
  ToolDriver tool({"--static", "--fault-bad-crc", "2"});
  ASSERT_EQ(tool.startError(), "");
  ASSERT_TRUE(tool.click("联机按钮"));
  ASSERT_TRUE(tool.click("读取数据"));
  ASSERT_TRUE(tool.waitForRefresh(0));
  const int afterFirst = tool.rowsInserted();
  const QString voltage = tool.cell(0x03, 1);

  ASSERT_TRUE(tool.click("读取数据"));  // the second reply is damaged
  // The damaged reply takes a few milliseconds; a second is ample for it to be decoded.
  EXPECT_FALSE(tool.waitForRefresh(afterFirst, 1000)) << "a damaged reply rebuilt the list";
  EXPECT_EQ(tool.cell(0x03, 1), voltage);

  // Allowed again: the damaged reply's bytes turned the link green.
  ASSERT_TRUE(tool.click("读取数据"));
  EXPECT_TRUE(tool.waitForRefresh(afterFirst));
}

TEST(EndToEndTest, AnEditIsWrittenAndReadBack) {
  ToolDriver tool({"--static"});
  ASSERT_EQ(tool.startError(), "");
  ASSERT_TRUE(tool.click("联机按钮"));
  ASSERT_TRUE(tool.click("读取数据"));
  ASSERT_TRUE(tool.waitForRefresh(0));
  ASSERT_NE(tool.cell(0x0C, 1), "50.00V");
  const int before = tool.rowsInserted();

  ASSERT_TRUE(tool.editData(0x0C, "05000"));
  ASSERT_TRUE(tool.waitForRefresh(before));  // the follow-up read
  EXPECT_EQ(tool.cell(0x0C, 0), "05000");
  EXPECT_EQ(tool.cell(0x0C, 1), "50.00V");

  // Above the register's limit: the meter stores the limit, and the list shows it.
  const int again = tool.rowsInserted();
  ASSERT_TRUE(tool.editData(0x0C, "20000"));
  ASSERT_TRUE(tool.waitForRefresh(again));
  EXPECT_EQ(tool.cell(0x0C, 0), "10000");
}

TEST(EndToEndTest, WritingTheAddressRegisterMovesToolAndMeter) {
  ToolDriver tool({"--static"});
  ASSERT_EQ(tool.startError(), "");
  ASSERT_TRUE(tool.click("联机按钮"));
  ASSERT_TRUE(tool.click("读取数据"));
  ASSERT_TRUE(tool.waitForRefresh(0));
  const int before = tool.rowsInserted();

  ASSERT_TRUE(tool.editData(0, "7"));
  ASSERT_TRUE(tool.waitForRefresh(before));
  const QComboBox* address = tool.widget<QComboBox>("设备ID");
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->currentText(), "7");
  EXPECT_EQ(tool.storedValue("Modbus_id"), "6");
  EXPECT_EQ(tool.cell(0, 0), "00007");

  const int moved = tool.rowsInserted();
  ASSERT_TRUE(tool.click("读取数据"));
  EXPECT_TRUE(tool.waitForRefresh(moved));
}

TEST(EndToEndTest, PollingReadsEveryIntervalOfFractionalSeconds) {
  ToolDriver tool({"--static"});
  ASSERT_EQ(tool.startError(), "");
  ASSERT_TRUE(tool.click("联机按钮"));
  QLineEdit* interval = tool.widget<QLineEdit>("隔几秒");
  ASSERT_NE(interval, nullptr);
  interval->selectAll();
  QTest::keyClicks(interval, "2.5");
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(tool.click("自动读取选择框"));
  // The first read comes one full period after the tick, the next one period later. A loaded
  // machine can only make them later, never earlier.
  ASSERT_TRUE(tool.waitForRefresh(0));
  const qint64 first = clock.elapsed();
  EXPECT_GE(first, 2450);
  ASSERT_TRUE(tool.waitForRefresh(tool.rowsInserted()));
  EXPECT_GE(clock.elapsed() - first, 2400);
  ASSERT_TRUE(tool.click("自动读取选择框"));  // untick: no more reads
  EXPECT_FALSE(tool.waitForRefresh(tool.rowsInserted(), 3000));
}

TEST(EndToEndTest, PollingGoesOnThroughLostReplies) {
  ToolDriver tool({"--fault-no-reply", "5"});
  ASSERT_EQ(tool.startError(), "");
  ASSERT_TRUE(tool.click("联机按钮"));
  ASSERT_TRUE(tool.pollEvery("1"));
  // Ten polls, two of them unanswered: the list keeps refreshing.
  int refreshes = 0;
  for (int i = 0; i < 8; ++i) {
    if (tool.waitForRefresh(tool.rowsInserted())) {
      ++refreshes;
    }
  }
  EXPECT_EQ(refreshes, 8);
}

// At 2400 baud a reply takes 371 ms on the wire, longer than the 0.25 s polling period: each
// tick that comes while the reply is arriving waits for it, so every request is answered and
// every reply shown.
TEST(EndToEndTest, PollingFasterThanAReplyLastsShowsEveryReply) {
  ToolDriver tool({"--pace", "--baud", "2400"}, /*quiet=*/false);
  ASSERT_EQ(tool.startError(), "");
  ASSERT_TRUE(tool.click("联机按钮"));
  ASSERT_TRUE(tool.pollEvery("0.25"));
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(tool.waitForRefresh(tool.rowsInserted()));
  }
  ASSERT_TRUE(tool.click("自动读取选择框"));  // untick; a reply still arriving is shown
  tool.waitForRefresh(tool.rowsInserted(), 1000);

  EXPECT_EQ(static_cast<std::size_t>(tool.replies()), tool.readRequestsLogged());
}

}  // namespace
}  // namespace orven
