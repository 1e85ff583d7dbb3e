#pragma once
// A CSV file that readings are appended to. It is never truncated or rewritten: a new or empty
// file gets the header, an existing one continues when its first line is that header and is
// refused otherwise, and each line is written whole and flushed at once, so the file can be
// read (tailed) while it grows and a stopped program leaves only whole lines behind.

#include <fstream>
#include <string>
#include <string_view>

namespace orven::session {

class CsvLog {
 public:
  enum class Status {
    Opened,
    HeaderDiffers,  // the file holds other columns, or other lines; nothing was written
    Failed,         // it cannot be read or opened for appending; nothing was written
  };
  struct OpenResult {
    Status status = Status::Failed;
    std::string fileHeader;  // with HeaderDiffers: the file's first line
    std::string error;       // with Failed: the system's reason
  };

  // `path` is UTF-8; `header` one line, ending with "\n", or empty for a file of lines without
  // a header (JSON lines), which continues only a file whose first line is a JSON object.
  OpenResult open(const std::string& path, std::string_view header);
  bool isOpen() const { return m_file.is_open(); }
  // Appends `line` (ending with "\n") and flushes it. False on a write error (a full disk, a
  // removed folder), with the reason in error(); the log is closed then.
  bool append(std::string_view line);
  const std::string& error() const { return m_error; }
  void close();

 private:
  std::ofstream m_file;
  std::string m_error;
};

}  // namespace orven::session
