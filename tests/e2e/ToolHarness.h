#pragma once
// The whole tool on the real Qt platform, its COM1 mapped to a virtual meter on a
// pseudo-terminal, driven through its widgets as a user would.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "app/MainWindow.h"
#include "platform/qt/IconvCodePage936.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtPortNames.h"
#include "platform/qt/QtSettingsStore.h"
#include "platform/qt/QtWindow.h"
#include "support/ObservedWindowSystem.h"

namespace orven::test {

// Long enough for a loaded machine; the virtual meter answers within milliseconds.
constexpr int kWaitMs = 5000;

// The tool with COM1 mapped to a virtual meter started with `simArgs`.
class Tool {
 public:
  // `quiet`: the virtual meter keeps no request log.
  explicit Tool(const std::vector<std::string>& simArgs, bool quiet = true) : m_quiet(quiet) {
    startSim(simArgs);
    QFile file(platform::qt::toolSettingsFile(m_dir.path()));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("[Ports]\nCOM1=" + link() + "\n").c_str());
    file.close();
    m_window = std::make_unique<app::MainWindow>(m_platform);
    m_window->show();
    m_top = &dynamic_cast<platform::qt::QtWindow&>(m_windows.window().inner()).widget();
    m_table = widget<QTableWidget>("超级列表框1");
    m_windows.window().list().afterLastCell = [this] {
      ++m_replies;
      if (m_recordShown) {
        m_shown.push_back(contents());
      }
    };
  }

  // (Re)starts the virtual meter on the same link path, as a meter plugged in again.
  void startSim(std::vector<std::string> args) {
    m_sim.reset();
    if (m_quiet) {
      args.push_back("--quiet");
    }
    args.insert(args.end(), {"--link", link()});
    m_sim.emplace(args);
  }
  // Ends the virtual meter, as an unplugged adapter.
  void stopSim() { m_sim.reset(); }
  bool simRunning() const { return m_sim && !m_sim->path().empty(); }
  // The virtual meter's request log so far.
  const std::string& simLog() {
    m_sim->drainStderr();
    return m_sim->stderrText();
  }

  // A control of this tool's window (several tools may run side by side).
  template <typename W>
  W* widget(const char* name) const {
    if (W* w = m_top->findChild<W*>(QString::fromUtf8(name))) {
      return w;
    }
    ADD_FAILURE() << "no widget " << name;
    return nullptr;
  }
  void click(const char* name) { QTest::mouseClick(widget<QAbstractButton>(name), Qt::LeftButton); }
  // The user's gesture: type the interval in seconds, then tick the polling box.
  void pollEvery(const char* seconds) {
    QLineEdit* interval = widget<QLineEdit>("隔几秒");
    interval->selectAll();
    QTest::keyClicks(interval, seconds);
    click("自动读取选择框");
  }

  // One more decoded reply: 42 rows rebuilt.
  bool waitForRefresh(int since, int timeoutMs = kWaitMs) {
    return QTest::qWaitFor([&] { return rowsInserted() >= since + 42; }, timeoutMs);
  }
  // Rows the tool has rebuilt so far: 42 for each decoded reply.
  int rowsInserted() { return m_windows.window().list().inserted(); }
  // Every cell of every row, as shown, one "row,column=text" line each.
  std::vector<std::string> contents() const {
    std::vector<std::string> cells;
    for (int r = 0; r < m_table->rowCount(); ++r) {
      for (int c = 0; c < m_table->columnCount(); ++c) {
        cells.push_back(std::to_string(r) + "," + std::to_string(c) + "=" +
                        cell(r, c).toStdString());
      }
    }
    return cells;
  }
  // Decoded replies shown so far.
  int replies() const { return m_replies; }
  // From now on, keep what each decoded reply shows.
  void recordShown() { m_recordShown = true; }
  // The list as each decoded reply left it, in order, since recordShown().
  const std::vector<std::vector<std::string>>& shown() const { return m_shown; }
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

  // The path COM1 is mapped to, where the virtual meter makes its link.
  std::string link() const { return (m_dir.path() + "/meter").toStdString(); }

  QString storedValue(const char* key) const {
    QSettings settings(platform::qt::toolSettingsFile(m_dir.path()), QSettings::IniFormat);
    return settings.value(key).toString();
  }

 private:
  bool m_quiet = true;
  QTemporaryDir m_dir;
  std::optional<sim::test::SimProcess> m_sim;
  platform::qt::QtWindowSystem m_qtWindows;
  ObservedWindowSystem m_windows{m_qtWindows};
  platform::qt::QtSettingsStore m_settings{m_dir.path()};
  platform::qt::QtClock m_clock;
  platform::qt::QtPortNames m_ports{platform::qt::toolSettingsFile(m_dir.path())};
  platform::qt::QtTimerFactory m_timers;
  platform::qt::IconvCodePage936Encoder m_codePage936;
  app::Platform m_platform{m_windows, m_settings, m_clock, m_ports, m_timers, m_codePage936};
  std::unique_ptr<app::MainWindow> m_window;
  QWidget* m_top = nullptr;
  QTableWidget* m_table = nullptr;
  int m_replies = 0;
  bool m_recordShown = false;
  std::vector<std::vector<std::string>> m_shown;
};

}  // namespace orven::test
