// The whole tool on the real Qt window and a real pseudo-terminal, against the virtual meter:
// reading, rejected replies, editing with read-back, the address register, and polling that
// survives lost replies.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "app/MainWindow.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtPortNames.h"
#include "platform/qt/QtSettingsStore.h"
#include "platform/qt/QtWindow.h"

namespace orven {
namespace {

// Long enough for a loaded machine; the virtual meter answers within milliseconds.
constexpr int kWaitMs = 5000;

// The tool with COM1 mapped to a virtual meter started with `simArgs`.
class Tool {
 public:
  explicit Tool(std::vector<std::string> simArgs)
      : m_sim([&] {
          simArgs.insert(simArgs.end(), {"--quiet", "--link", link()});
          return simArgs;
        }()) {
    QFile file(platform::qt::toolSettingsFile(m_dir.path()));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("[Ports]\nCOM1=" + link() + "\n").c_str());
    file.close();
    m_window = std::make_unique<app::MainWindow>(m_platform, m_state);
    m_window->show();
    m_table = widget<QTableWidget>("超级列表框1");
    QObject::connect(m_table->model(), &QAbstractItemModel::rowsInserted,
                     [this] { ++m_rowsInserted; });
  }

  bool simRunning() const { return !m_sim.path().empty(); }

  template <typename W>
  W* widget(const char* name) const {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (W* w = top->findChild<W*>(QString::fromUtf8(name))) {
        return w;
      }
    }
    ADD_FAILURE() << "no widget " << name;
    return nullptr;
  }
  void click(const char* name) { QTest::mouseClick(widget<QAbstractButton>(name), Qt::LeftButton); }

  // One more decoded reply: 42 rows rebuilt.
  bool waitForRefresh(int since, int timeoutMs = kWaitMs) {
    return QTest::qWaitFor([&] { return m_rowsInserted >= since + 42; }, timeoutMs);
  }
  int rowsInserted() const { return m_rowsInserted; }
  QString cell(int row, int column) const {
    const QTableWidgetItem* item = m_table->item(row, column);
    return item != nullptr ? item->data(Qt::EditRole).toString() : QString();
  }

  // The user's gesture: focus the row, click its Data cell, type, Enter.
  void editData(int row, const char* text) {
    m_table->setFocus();
    m_table->setCurrentCell(row, 0);
    const QRect cellRect = m_table->visualRect(m_table->model()->index(row, 0));
    QTest::mouseClick(m_table->viewport(), Qt::LeftButton, {}, cellRect.center());
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (editor = m_table->viewport()->findChild<QLineEdit*>()) != nullptr; },
        kWaitMs));
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromUtf8(text));
    QTest::keyClick(editor, Qt::Key_Return);
  }

  QString storedValue(const char* key) const {
    QSettings settings(platform::qt::toolSettingsFile(m_dir.path()), QSettings::IniFormat);
    return settings.value(key).toString();
  }

 private:
  std::string link() const { return (m_dir.path() + "/meter").toStdString(); }

  QTemporaryDir m_dir;
  sim::test::SimProcess m_sim;
  platform::qt::QtWindowSystem m_windows;
  platform::qt::QtSettingsStore m_settings{m_dir.path()};
  platform::qt::QtClock m_clock;
  platform::qt::QtPortNames m_ports{platform::qt::toolSettingsFile(m_dir.path())};
  app::Platform m_platform{m_windows, m_settings, m_clock, m_ports};
  app::ProgramState m_state;
  std::unique_ptr<app::MainWindow> m_window;
  QTableWidget* m_table = nullptr;
  int m_rowsInserted = 0;
};

TEST(EndToEndTest, ConnectThenReadDataFillsAllRows) {
  Tool tool({"--static"});
  ASSERT_TRUE(tool.simRunning());
  tool.click("联机按钮");
  tool.click("读取数据");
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
  Tool tool({"--static", "--fault-bad-crc", "2"});
  ASSERT_TRUE(tool.simRunning());
  tool.click("联机按钮");
  tool.click("读取数据");
  ASSERT_TRUE(tool.waitForRefresh(0));
  const int afterFirst = tool.rowsInserted();
  const QString voltage = tool.cell(0x03, 1);

  tool.click("读取数据");  // the second reply is damaged
  // The damaged reply takes a few milliseconds; a second is ample for it to be decoded.
  EXPECT_FALSE(tool.waitForRefresh(afterFirst, 1000)) << "a damaged reply rebuilt the list";
  EXPECT_EQ(tool.cell(0x03, 1), voltage);

  tool.click("读取数据");  // allowed again: the damaged reply's bytes turned the link green
  EXPECT_TRUE(tool.waitForRefresh(afterFirst));
}

TEST(EndToEndTest, AnEditIsWrittenAndReadBack) {
  Tool tool({"--static"});
  ASSERT_TRUE(tool.simRunning());
  tool.click("联机按钮");
  tool.click("读取数据");
  ASSERT_TRUE(tool.waitForRefresh(0));
  ASSERT_NE(tool.cell(0x0C, 1), "50.00V");
  const int before = tool.rowsInserted();

  tool.editData(0x0C, "05000");
  ASSERT_TRUE(tool.waitForRefresh(before));  // the follow-up read
  EXPECT_EQ(tool.cell(0x0C, 0), "05000");
  EXPECT_EQ(tool.cell(0x0C, 1), "50.00V");

  // Above the register's limit: the meter stores the limit, and the list shows it.
  const int again = tool.rowsInserted();
  tool.editData(0x0C, "20000");
  ASSERT_TRUE(tool.waitForRefresh(again));
  EXPECT_EQ(tool.cell(0x0C, 0), "10000");
}

TEST(EndToEndTest, WritingTheAddressRegisterMovesToolAndMeter) {
  Tool tool({"--static"});
  ASSERT_TRUE(tool.simRunning());
  tool.click("联机按钮");
  tool.click("读取数据");
  ASSERT_TRUE(tool.waitForRefresh(0));
  const int before = tool.rowsInserted();

  tool.editData(0, "7");
  ASSERT_TRUE(tool.waitForRefresh(before));
  EXPECT_EQ(tool.widget<QComboBox>("设备ID")->currentText(), "7");
  EXPECT_EQ(tool.storedValue("Modbus_id"), "6");
  EXPECT_EQ(tool.cell(0, 0), "00007");

  const int moved = tool.rowsInserted();
  tool.click("读取数据");
  EXPECT_TRUE(tool.waitForRefresh(moved));
}

TEST(EndToEndTest, PollingGoesOnThroughLostReplies) {
  Tool tool({"--fault-no-reply", "5"});
  ASSERT_TRUE(tool.simRunning());
  tool.click("联机按钮");
  QLineEdit* interval = tool.widget<QLineEdit>("隔几秒");
  interval->selectAll();
  QTest::keyClicks(interval, "1");
  tool.click("自动读取选择框");
  // Ten polls, two of them unanswered: the list keeps refreshing.
  int refreshes = 0;
  for (int i = 0; i < 8; ++i) {
    if (tool.waitForRefresh(tool.rowsInserted())) {
      ++refreshes;
    }
  }
  EXPECT_EQ(refreshes, 8);
}

}  // namespace
}  // namespace orven
