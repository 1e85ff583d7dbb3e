#pragma once
// The register list's context menu (also Ctrl+C): "Copy" puts rows on the clipboard, "Save as
// CSV…" writes the last reply to a file, "Log to CSV…" appends every reply from then on to a
// file until "Stop logging", "Trend…" opens the trend window. The texts, what each item acts on and
// the files' rules live here; the list and the window only show the menu, the clipboard and the
// dialogs. While the menu is open the list highlights the row "Copy" takes (none when it takes
// them all); a separator parts the items about the reading shown (Copy, Save) from those about
// the replies to come (the log, the trend), and another those about the meter's settings.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "meter/Decoder.h"
#include "platform/Clock.h"
#include "platform/Controls.h"
#include "platform/Files.h"
#include "platform/WallClock.h"
#include "platform/Window.h"
#include "session/CsvLog.h"

namespace orven::app {

inline constexpr std::string_view kCopyItem = "&Copy";
inline constexpr std::string_view kCopyShortcut = "Ctrl+C";
inline constexpr std::string_view kSaveItem = "Save as CS&V\u2026";
inline constexpr std::string_view kLogItem = "&Log to CSV\u2026";
inline constexpr std::string_view kStopLogItem = "Stop logging";
inline constexpr std::string_view kTrendItem = "&Trend\u2026";
inline constexpr std::string_view kTrafficItem = "Tr&affic\u2026";

// The list's rows as tab-separated text, each line ending with "\n": first the column titles,
// then row `row`, or every row when none is given. Tabs and line breaks inside a cell become
// blanks, so that each row stays one line of cells.
std::string tabSeparatedRows(const platform::ReportList& list,
                             std::span<const platform::ListColumn> columns, std::optional<int> row);

class RegisterListMenu {
 public:
  // Takes over the list's context-menu, menu-chosen and copy events. "Trend…" calls
  // `openTrend`, "Traffic…" `openTraffic`; without one the menu has no such item.
  RegisterListMenu(platform::Window& window, platform::ReportList& list,
                   std::span<const platform::ListColumn> columns,
                   const platform::WallClock& wallClock, platform::Files& files,
                   const platform::Clock& clock, std::function<void()> openTrend,
                   std::function<void()> openTraffic = {});
  RegisterListMenu(const RegisterListMenu&) = delete;
  RegisterListMenu& operator=(const RegisterListMenu&) = delete;

  // "Save meter settings…" and "Load meter settings…", after a separator, call these; the
  // items are there once they are set, and enabled once a reply was decoded.
  void setSettingsActions(std::function<void()> save, std::function<void()> load) {
    m_saveSettings = std::move(save);
    m_loadSettings = std::move(load);
  }

  // A reply was decoded: it is the one "Save as CSV…" writes, and the log's next line.
  void replyDecoded(const meter::RegisterRows& rows);
  bool isLogging() const { return m_log.isOpen(); }

 private:
  enum class Action { Copy, Save, StartLog, StopLog, Trend, Traffic, SaveSettings, LoadSettings };
  struct Reading {
    platform::LocalTime time;
    meter::RegisterRows rows;
  };

  void open(std::optional<int> row);
  void choose(int item);
  void save();
  void startLog();
  void warn(const std::string& text);

  platform::Window& m_window;
  platform::ReportList& m_list;
  std::span<const platform::ListColumn> m_columns;
  const platform::WallClock& m_wallClock;
  platform::Files& m_files;
  std::function<void()> m_openTrend;
  std::function<void()> m_openTraffic;
  std::function<void()> m_saveSettings;
  std::function<void()> m_loadSettings;
  // The open menu's items, in order, and the row selected as it opened.
  std::vector<Action> m_menu;
  std::optional<int> m_menuRow;
  std::optional<Reading> m_last;
  session::CsvLog m_log;
  std::string m_logPath;
};

}  // namespace orven::app
