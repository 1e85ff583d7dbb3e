/*
 * Runs the complete tool against a virtual meter process and plays the user by sending Qt events
 * to its widgets. The constructor starts the meter, writes the port mapping, then builds the
 * window and hooks the register list. From then on each list rebuild reaches replyShown(), which
 * counts it and ends a wait in progress. Waiting is done in nested event loops, so the tool keeps
 * running on the same thread while a caller blocks. Failures come back as return values or, from
 * construction, as the first error text.
 */
#include "support/ToolDriver.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "meter/RegisterMap.h"

namespace orven::test {

ToolDriver::ToolDriver(const std::vector<std::string>& simArgs, bool quiet) : m_quiet(quiet) {
  if (!m_dir.isValid()) {
    m_startError = "cannot create a settings folder";
  }
  startSim(simArgs);
  // Checked only when nothing failed earlier, so the first failure is the one reported.
  if (m_startError.empty() && !simRunning()) {
    m_startError = "the virtual meter did not start";
  }
  QFile file(QFile::decodeName(settingsFile().c_str()));
  // The flush brings a write error out here, where it can still be reported.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(("[Ports]\nCOM1=" + link() + "\n").c_str()) < 0 || !file.flush()) {
    if (m_startError.empty()) {
      m_startError = "cannot write the settings file";
    }
  }
  file.close();
  // Built even after an error, since callers read startError() only once construction is over.
  m_window = std::make_unique<app::MainWindow>(m_platform);
  m_window->show();
  m_top = &dynamic_cast<platform::qt::QtWindow&>(m_windows.window().inner()).widget();
  m_table = widget<QTableWidget>("超级列表框1");
  if (m_table == nullptr && m_startError.empty()) {
    m_startError = "the window has no register list";
  }
  m_windows.window().list().afterLastCell = [this] { replyShown(); };
}

ToolDriver::~ToolDriver() = default;

bool ToolDriver::mapCom1(const std::string& port) {
  // Opening for writing truncates, so the mapping replaces the whole settings file, other stored
  // values included.
  QFile file(QFile::decodeName(settingsFile().c_str()));
  return file.open(QIODevice::WriteOnly) &&
         file.write(("[Ports]\nCOM1=" + port + "\n").c_str()) >= 0 && file.flush();
}

void ToolDriver::startSim(std::vector<std::string> args) {
  // The old meter must end first, because the new one makes its link at the same path.
  m_sim.reset();
  if (m_quiet) {
    args.push_back("--quiet");
  }
  args.insert(args.end(), {"--link", link()});
  m_sim.emplace(args);
}

const std::string& ToolDriver::simLog() {
  // Gives the returned reference something lasting to refer to when no meter exists.
  static const std::string kNone;
  if (!m_sim) {
    return kNone;
  }
  m_sim->drainStderr();
  return m_sim->stderrText();
}

std::size_t ToolDriver::readRequestsLogged() {
  const std::string& log = simLog();
  std::size_t requests = 0;
  for (std::size_t at = log.find("read addr"); at != std::string::npos;
       at = log.find("read addr", at + 1)) {
    ++requests;
  }
  return requests;
}

std::string ToolDriver::link() const {
  return (m_dir.path() + "/meter").toStdString();
}

bool ToolDriver::click(const char* name) {
  QAbstractButton* button = widget<QAbstractButton>(name);
  if (button == nullptr) {
    return false;
  }
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

bool ToolDriver::selectBaud(int baud) {
  QComboBox* list = widget<QComboBox>("波特率");
  // A missing list and an unlisted rate both end up as -1.
  const int index = list != nullptr ? list->findText(QString::number(baud)) : -1;
  if (index < 0) {
    return false;
  }
  list->setCurrentIndex(index);
  return true;
}

bool ToolDriver::pollEvery(const char* seconds) {
  QLineEdit* interval = widget<QLineEdit>("隔几秒");
  if (interval == nullptr) {
    return false;
  }
  // Selected so that typing replaces the old interval instead of adding to it.
  interval->selectAll();
  QTest::keyClicks(interval, QString::fromUtf8(seconds));
  // A click toggles the box, so calling this while polling is on turns polling off.
  return click("自动读取选择框");
}

bool ToolDriver::editData(int row, const char* text) {
  if (m_table == nullptr) {
    return false;
  }
  m_table->setFocus();
  m_table->setCurrentCell(row, 0);
  const QRect cellRect = m_table->visualRect(m_table->model()->index(row, 0));
  // Item views take mouse events on their viewport, and visualRect() is in its coordinates too.
  QTest::mouseClick(m_table->viewport(), Qt::LeftButton, {}, cellRect.center());
  QLineEdit* editor = nullptr;
  if (!QTest::qWaitFor(
          [&] { return (editor = m_table->viewport()->findChild<QLineEdit*>()) != nullptr; },
          kWaitMs)) {
    return false;
  }
  editor->selectAll();
  QTest::keyClicks(editor, QString::fromUtf8(text));
  QTest::keyClick(editor, Qt::Key_Return);
  return true;
}

bool ToolDriver::connected() const {
  const QAbstractButton* button = widget<QAbstractButton>("联机按钮");
  return button != nullptr && button->text() == "DisConnect";
}

bool ToolDriver::chooseListMenuItem(const QString& text) {
  if (m_table == nullptr) {
    return false;
  }
  // The window system turns the Menu key into a keyboard context-menu event.
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0),
                            m_table->viewport()->mapToGlobal(QPoint(0, 0)));
  QApplication::sendEvent(m_table, &menuKey);
  QMenu* menu = nullptr;
  if (!QTest::qWaitFor(
          [&] {
            // Looked up again on each try, as the menu may not exist yet.
            menu = m_table->findChild<QMenu*>(QStringLiteral("contextMenu"));
            return menu != nullptr && menu->isVisible();
          },
          kWaitMs)) {
    return false;
  }
  for (QAction* action : menu->actions()) {
    if (action->text() == text && action->isEnabled()) {
      // Hidden first because trigger() runs the item's handler at once, and that may open a
      // dialog.
      menu->hide();
      action->trigger();
      return true;
    }
  }
  menu->hide();
  return false;
}

namespace {

// Answers the first file dialog shown after it is made, once, then does nothing.
class SaveDialogAnswer final : public QObject {
 public:
  // Installed on the application, the filter sees the events of every object, including a dialog
  // not made yet.
  explicit SaveDialogAnswer(QString path) : m_path(std::move(path)) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QFileDialog*>(watched);
    if (dialog == nullptr || event->type() != QEvent::Show) {
      return false;
    }
    qApp->removeEventFilter(this);
    // Answered from the dialog's own loop, once it runs.
    QTimer::singleShot(0, dialog, [dialog, path = m_path] {
      dialog->selectFile(path);
      // Save, as QFileDialog does it: QDialog's accept() is public, the override is not.
      static_cast<QDialog*>(dialog)->accept();
    });
    return false;
  }

 private:
  QString m_path;
};

}  // namespace

void ToolDriver::answerNextSaveDialog(const QString& path) {
  // Replacing an answer still unused destroys it, and its filter goes with it.
  m_dialogAnswer = std::make_unique<SaveDialogAnswer>(path);
}

QWidget* ToolDriver::plotWindow(const QString& caption) const {
  if (m_top == nullptr) {
    return nullptr;
  }
  // Looks at direct children only, and does not ask whether the window is visible.
  for (QObject* child : m_top->children()) {
    auto* window = qobject_cast<QWidget*>(child);
    if (window != nullptr && window->isWindow() && window->windowTitle().startsWith(caption)) {
      return window;
    }
  }
  return nullptr;
}

bool ToolDriver::waitForRefreshes(int since, int count, int timeoutMs) {
  // Counted from `since`, so replies shown before this call count too: since 84 with count 2 waits
  // for 84 + 2 * 42 = 168 rows.
  m_awaitedRows = since + count * meter::kRegisterCount;
  if (rowsInserted() >= m_awaitedRows) {
    return true;
  }
  // Woken by the reply itself (replyShown), not by polling the count.
  QEventLoop loop;
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  m_waiting = &loop;
  loop.exec();
  m_waiting = nullptr;
  return rowsInserted() >= m_awaitedRows;
}

void ToolDriver::runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void ToolDriver::replyShown() {
  ++m_replies;
  // Runs before the waiting loop is told to quit, so its effects are in place when
  // waitForRefreshes() returns.
  if (afterReply) {
    afterReply();
  }
  if (m_waiting != nullptr && rowsInserted() >= m_awaitedRows) {
    m_waiting->quit();
  }
}

QString ToolDriver::cell(int row, int column) const {
  const QTableWidgetItem* item = m_table != nullptr ? m_table->item(row, column) : nullptr;
  return item != nullptr ? item->data(Qt::EditRole).toString() : QString();
}

std::vector<std::string> ToolDriver::contents() const {
  std::vector<std::string> cells;
  if (m_table == nullptr) {
    return cells;
  }
  for (int r = 0; r < m_table->rowCount(); ++r) {
    for (int c = 0; c < m_table->columnCount(); ++c) {
      // Row by row, so two snapshots compare line by line, for example "0,1=text" for the second
      // cell.
      cells.push_back(std::to_string(r) + "," + std::to_string(c) + "=" + cell(r, c).toStdString());
    }
  }
  return cells;
}

QString ToolDriver::storedValue(const char* key) const {
  QSettings settings(QFile::decodeName(settingsFile().c_str()), QSettings::IniFormat);
  return settings.value(key).toString();
}

}  // namespace orven::test
