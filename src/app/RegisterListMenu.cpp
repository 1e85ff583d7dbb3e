#include "app/RegisterListMenu.h"

#include <array>
#include <numeric>

#include "app/MeterSettingsActions.h"
#include "session/ReadingCsv.h"

namespace orven::app {

namespace {

inline constexpr std::string_view kWarningTitle = "orven-m42";

// Every register, in address order: the columns of the log and the rows of a saved reading.
const std::array<int, meter::kRegisterCount>& allRegisters() {
  // Built once, on the first call, and kept for the program's life; each entry equals its own
  // index, from 0 to kRegisterCount - 1.
  static const std::array<int, meter::kRegisterCount> registers = [] {
    std::array<int, meter::kRegisterCount> all{};
    std::iota(all.begin(), all.end(), 0);
    return all;
  }();
  return registers;
}

// A tab or line end inside a cell would split it into extra columns or rows when pasted, so each
// becomes one space; "\r\n" gives two.
void appendCell(std::string& line, std::string_view cell) {
  for (char c : cell) {
    line += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  }
}

}  // namespace

// The titles come first, then one line per row. Row 4 gives the range 4 to 5, thus a single row;
// no row gives the whole list. A row beyond the current end of the list yields the titles alone.
std::string tabSeparatedRows(const platform::ReportList& list,
                             std::span<const platform::ListColumn> columns,
                             std::optional<int> row) {
  std::string text;
  const auto appendLine = [&](auto cellOf) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) {
        text += '\t';
      }
      appendCell(text, cellOf(static_cast<int>(c)));
    }
    text += '\n';
  };
  appendLine([&](int c) { return std::string(columns[static_cast<std::size_t>(c)].title); });
  const int first = row.value_or(0);
  const int end = row ? *row + 1 : list.rowCount();
  for (int r = first; r < end && r < list.rowCount(); ++r) {
    appendLine([&](int c) { return list.cellText(r, c); });
  }
  return text;
}

RegisterListMenu::RegisterListMenu(platform::Window& window, platform::ReportList& list,
                                   std::span<const platform::ListColumn> columns,
                                   const platform::WallClock& wallClock, platform::Files& files,
                                   const platform::Clock& clock, std::function<void()> openTrend,
                                   std::function<void()> openTraffic)
    : m_window(window),
      m_list(list),
      m_columns(columns),
      m_wallClock(wallClock),
      m_files(files),
      m_openTrend(std::move(openTrend)),
      m_openTraffic(std::move(openTraffic)),
      m_log(files, clock) {
  m_list.onContextMenuRequested([this](std::optional<int> row) { open(row); });
  m_list.onMenuChosen([this](int item) { choose(item); });
  m_list.onCopyRequested(
      [this] { m_window.setClipboardText(tabSeparatedRows(m_list, m_columns, std::nullopt)); });
}

void RegisterListMenu::replyDecoded(const meter::RegisterRows& rows) {
  // The clock is read once per reply, so a saved reading and the log line of the same reply carry
  // the same time.
  m_last = Reading{m_wallClock.now(), rows};
  if (!m_log.isOpen()) {
    return;
  }
  if (!m_log.append(session::logLine(m_last->time, rows, allRegisters()))) {
    // The log stops; polling goes on.
    warn("Logging to " + m_logPath + " stopped: " + m_log.error());
  }
}

void RegisterListMenu::open(std::optional<int> row) {
  m_menuRow = row;
  m_menu = {Action::Copy, Action::Save, m_log.isOpen() ? Action::StopLog : Action::StartLog};
  std::vector<platform::MenuItem> items{
      {.text = kCopyItem, .shortcut = kCopyShortcut},
      {.text = kSaveItem, .enabled = m_last.has_value()},
      {.text = m_log.isOpen() ? kStopLogItem : kLogItem, .separatorBefore = true},
  };
  if (m_openTrend) {
    m_menu.push_back(Action::Trend);
    items.push_back({.text = kTrendItem});
  }
  if (m_openTraffic) {
    m_menu.push_back(Action::Traffic);
    items.push_back({.text = kTrafficItem});
  }
  if (m_saveSettings && m_loadSettings) {
    m_menu.insert(m_menu.end(), {Action::SaveSettings, Action::LoadSettings});
    items.push_back(
        {.text = kSaveSettingsItem, .enabled = m_last.has_value(), .separatorBefore = true});
    items.push_back({.text = kLoadSettingsItem, .enabled = m_last.has_value()});
  }
  // Copy takes the row selected as the menu opened, or every row without one.
  m_list.showMenu(items, m_menuRow);
}

void RegisterListMenu::choose(int item) {
  if (item < 0 || static_cast<std::size_t>(item) >= m_menu.size()) {
    return;
  }
  switch (m_menu[static_cast<std::size_t>(item)]) {
    case Action::Copy:
      m_window.setClipboardText(tabSeparatedRows(m_list, m_columns, m_menuRow));
      break;
    case Action::Save:
      save();
      break;
    case Action::StartLog:
      startLog();
      break;
    case Action::StopLog:
      if (!m_log.close()) {
        warn("Logging to " + m_logPath +
             " stopped, but the last lines may not be on the disk: " + m_log.error());
      }
      break;
    case Action::Trend:
      m_openTrend();
      break;
    case Action::Traffic:
      m_openTraffic();
      break;
    case Action::SaveSettings:
      m_saveSettings();
      break;
    case Action::LoadSettings:
      m_loadSettings();
      break;
  }
}

void RegisterListMenu::save() {
  if (!m_last) {
    return;
  }
  // The reading as it was when the menu opened, whatever comes while the dialog is open.
  const std::string content =
      session::readingHeader() + session::readingRows(m_last->time, m_last->rows, allRegisters());
  const std::optional<std::string> path = m_window.askSaveFileName(
      "Save as CSV", "orven-m42-reading.csv", platform::Window::SaveMode::Replace);
  if (!path) {
    return;
  }
  if (const std::string error = m_files.replaceWhole(*path, content); !error.empty()) {
    warn("Could not save " + *path + ": " + error);
  }
}

void RegisterListMenu::startLog() {
  const std::optional<std::string> path = m_window.askSaveFileName(
      "Log to CSV", "orven-m42-log.csv", platform::Window::SaveMode::Append);
  if (!path) {
    return;
  }
  // The header is built from the same register list as each line in replyDecoded(), which keeps
  // the columns matched. m_logPath changes only on success, because the later warning names that
  // file.
  const session::CsvLog::OpenResult opened = m_log.open(*path, session::logHeader(allRegisters()));
  switch (opened.status) {
    case session::CsvLog::Status::Opened:
      m_logPath = *path;
      break;
    case session::CsvLog::Status::HeaderDiffers:
      warn("Could not log to " + *path +
           ": the file holds other columns. Choose a new file, or one written by this log.");
      break;
    case session::CsvLog::Status::Failed:
      warn("Could not log to " + *path + ": " + opened.error);
      break;
  }
}

void RegisterListMenu::warn(const std::string& text) {
  m_window.showWarning(kWarningTitle, text);
}

}  // namespace orven::app
