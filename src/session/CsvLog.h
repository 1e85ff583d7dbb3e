#pragma once
// A CSV file that readings are appended to. It is never truncated or rewritten: a new or empty
// file gets the header, an existing one continues when its first line is that header and is
// refused otherwise, and each line is written with one call, so the file can be read (tailed)
// while it grows and a stopped program leaves only whole lines behind; a line the disk did not
// take whole is taken back (see platform::AppendFile). What was appended is made durable at
// most once a second while lines come, and when the log is closed. A character device or a
// pipe (/dev/null, a FIFO) is written to as it is: it gets the header, and is never read or
// synced.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Files.h"

namespace orven::session {

class CsvLog {
 public:
  // The most of a refused file's first line that fileHeader quotes.
  static constexpr std::size_t kQuotedHeaderLimit = 200;
  static constexpr std::chrono::milliseconds kSyncInterval{1000};

  enum class Status {
    Opened,
    HeaderDiffers,  // the file holds other columns, or other lines; nothing was written
    Failed,         // it cannot be read or opened for appending; nothing was written
  };
  struct OpenResult {
    Status status = Status::Failed;
    // With HeaderDiffers: the file's first line, at most kQuotedHeaderLimit bytes of it (cut
    // on a character's boundary, "..." after it when cut).
    std::string fileHeader;
    std::string error;  // with Failed: the system's reason
  };

  CsvLog(platform::Files& files, const platform::Clock& clock) : m_files(files), m_clock(clock) {}
  ~CsvLog() { close(); }
  CsvLog(const CsvLog&) = delete;
  CsvLog& operator=(const CsvLog&) = delete;

  // `path` is UTF-8; `header` one line, ending with "\n", or empty for a file of lines without
  // a header, which continues only a file whose first line begins with `linesBegin` (a JSON
  // object's "{"; "orven_m42," for line protocol). Of an existing file no more is read than
  // one byte beyond the header or beyond what a refusal quotes, whichever is longer.
  OpenResult open(const std::string& path, std::string_view header,
                  std::string_view linesBegin = "{");
  bool isOpen() const { return m_file != nullptr; }
  // Appends `line` (ending with "\n"), synced when the last sync is kSyncInterval ago. False
  // on a write error (a full disk, a removed folder), with the reason in error(); the log is
  // closed then, and the file holds what it held before the line. False too when the line was
  // written but the sync after it failed: the line stays, and the log is closed.
  bool append(std::string_view line);
  const std::string& error() const { return m_error; }
  // Syncs what was appended and closes; false, with the reason in error(), when the sync
  // failed. Nothing to do when not open.
  bool close();

 private:
  bool write(std::string_view bytes);

  platform::Files& m_files;
  const platform::Clock& m_clock;
  std::unique_ptr<platform::AppendFile> m_file;
  bool m_unsynced = false;
  std::optional<std::chrono::milliseconds> m_lastSync;
  std::string m_error;
};

}  // namespace orven::session
