#pragma once
// The whole tool on the real Qt platform, its COM1 mapped to a virtual meter on a
// pseudo-terminal, driven through its widgets as a user would. Used by the end-to-end tests,
// the soak run and the benchmarks, so it knows nothing of any test framework: every step that
// can fail says so in what it returns, and the caller decides what a failure means.
//
// Needs the QApplication to exist already. Several drivers may run side by side in one
// process, each with its own window, settings folder and meter.

#include <QEvent>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimProcess.h"
#include "app/MainWindow.h"
#include "platform/posix/FileSettingsStore.h"
#include "platform/posix/LinuxPortNames.h"
#include "platform/posix/PosixFiles.h"
#include "platform/qt/IconvCodePage936.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/Utf8PortNames.h"
#include "support/ObservedWindowSystem.h"

class QEventLoop;
class QTableWidget;

namespace orven::test {

// Long enough for a loaded machine; the virtual meter answers within milliseconds.
inline constexpr int kWaitMs = 5000;

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
};

// The tool with COM1 mapped to a virtual meter started with `simArgs`.
class ToolDriver {
 public:
  // `quiet`: the virtual meter keeps no request log.
  explicit ToolDriver(const std::vector<std::string>& simArgs, bool quiet = true);
  ~ToolDriver();
  ToolDriver(const ToolDriver&) = delete;
  ToolDriver& operator=(const ToolDriver&) = delete;

  // Empty when the settings folder, the virtual meter and the window are all up; otherwise
  // what failed.
  const std::string& startError() const { return m_startError; }

  // (Re)starts the virtual meter on the same link path, as a meter plugged in again.
  void startSim(std::vector<std::string> args);
  // Ends the virtual meter, as an unplugged adapter.
  void stopSim() { m_sim.reset(); }
  bool simRunning() const { return m_sim && !m_sim->path().empty(); }
  // The running virtual meter, for a client of its own on the line; null when there is none.
  sim::test::SimProcess* sim() { return simRunning() ? &*m_sim : nullptr; }
  // The virtual meter's request log so far (empty when it is quiet or gone).
  const std::string& simLog();
  // Read requests in the virtual meter's log so far.
  std::size_t readRequestsLogged();
  // The path COM1 is mapped to, where the virtual meter makes its link.
  std::string link() const;
  // Maps COM1 to `port` instead (a network URL in front of the link); false when the settings
  // file could not be written.
  [[nodiscard]] bool mapCom1(const std::string& port);

  // A control of this tool's window; null when it has none of that name and type.
  template <typename W>
  W* widget(const char* name) const {
    return m_top != nullptr ? m_top->findChild<W*>(QString::fromUtf8(name)) : nullptr;
  }

  // The user's gestures. Each is false when the control it needs is missing.
  // A mouse click on a button or check box.
  [[nodiscard]] bool click(const char* name);
  // Picks the line speed in the baud-rate list; false when the tool does not offer it.
  [[nodiscard]] bool selectBaud(int baud);
  // Types the interval in seconds, then ticks the polling box.
  [[nodiscard]] bool pollEvery(const char* seconds);
  // Focuses the row, clicks its Data cell, types, Enter. False also when no editor opened.
  [[nodiscard]] bool editData(int row, const char* text);
  // Whether the link button offers "DisConnect", i.e. the port is open.
  bool connected() const;
  // Opens the register list's context menu with the Menu key and chooses the item of that
  // text (mnemonic included). False when the menu did not open or has no such enabled item.
  [[nodiscard]] bool chooseListMenuItem(const QString& text);
  // The next file dialog that opens is answered with `path`, as a user types it and presses
  // Save.
  void answerNextSaveDialog(const QString& path);
  // The window of this tool whose caption begins with "Trend"; null while there is none.
  QWidget* trendWindow() const { return plotWindow(QStringLiteral("Trend")); }
  // The window of this tool whose caption begins with "Traffic"; null while there is none.
  QWidget* trafficWindow() const { return plotWindow(QStringLiteral("Traffic")); }
  // The window of this tool whose caption begins with `caption`; null while there is none.
  QWidget* plotWindow(const QString& caption) const;

  // Rows the tool has rebuilt so far: 42 for each decoded reply.
  int rowsInserted() { return m_windows.window().list().inserted(); }
  // Decoded replies shown so far.
  int replies() const { return m_replies; }
  // Runs the event loop until `count` more replies have rebuilt the list since `since` (a
  // rowsInserted() value), at most `timeoutMs`. False on time-out.
  bool waitForRefresh(int since, int timeoutMs = kWaitMs) {
    return waitForRefreshes(since, 1, timeoutMs);
  }
  bool waitForRefreshes(int since, int count, int timeoutMs = kWaitMs);
  // Runs the event loop for `ms`, as the idle program would.
  void runFor(int ms);
  // Called after each decoded reply, once the list shows it whole.
  std::function<void()> afterReply;

  // A cell as shown; empty when the list has no such cell.
  QString cell(int row, int column) const;
  // Every cell of every row, as shown, one "row,column=text" line each.
  std::vector<std::string> contents() const;
  // A value in the tool's settings file.
  QString storedValue(const char* key) const;

  // The session behind the window, and the clock it reads time on.
  const session::MeterSession& session() const { return m_window->session(); }
  session::FrameLog& frameLog() { return m_window->frameLog(); }
  std::chrono::milliseconds now() const { return m_clock.now(); }

 private:
  void replyShown();
  // The folder that holds the tool's settings file, as the system names it.
  std::string settingsFolder() const { return QFile::encodeName(m_dir.path()).toStdString(); }
  std::string settingsFile() const { return platform::posix::toolSettingsFile(settingsFolder()); }

  bool m_quiet = true;
  std::string m_startError;
  QTemporaryDir m_dir;
  std::optional<sim::test::SimProcess> m_sim;
  platform::qt::QtWindowSystem m_qtWindows;
  ObservedWindowSystem m_windows{m_qtWindows};
  platform::posix::FileSettingsStore m_settings{settingsFolder()};
  platform::qt::QtClock m_clock;
  platform::posix::LinuxPortNames m_portMapping{settingsFile()};
  platform::qt::Utf8PortNames m_ports{m_portMapping};
  platform::qt::QtTimerFactory m_timers;
  platform::qt::IconvCodePage936Encoder m_codePage936;
  platform::SystemWallClock m_wallClock;
  platform::posix::PosixFiles m_files;
  app::Platform m_platform{m_windows, m_settings,    m_clock,     m_ports,
                           m_timers,  m_codePage936, m_wallClock, m_files};
  std::unique_ptr<app::MainWindow> m_window;
  QWidget* m_top = nullptr;
  QTableWidget* m_table = nullptr;
  int m_replies = 0;
  // Set while waitForRefreshes() runs: the rows it waits for, and its event loop.
  int m_awaitedRows = 0;
  QEventLoop* m_waiting = nullptr;
  std::unique_ptr<QObject> m_dialogAnswer;
};

}  // namespace orven::test
