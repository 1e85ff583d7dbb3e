#include "session/CsvLog.h"

#include <algorithm>

namespace orven::session {

namespace {

// The first line of `head` as a message quotes it: at most `limit` bytes, cut before a UTF-8
// continuation byte, "..." after a cut. `more`: the file goes on after `head`.
std::string quotedFirstLine(std::string_view head, bool more, std::size_t limit) {
  std::size_t end = head.find('\n');
  bool cut = end == std::string_view::npos && more;
  if (end == std::string_view::npos) {
    end = head.size();
  }
  std::string_view line = head.substr(0, end);
  if (line.ends_with('\r') && !cut) {
    line.remove_suffix(1);
  }
  if (line.size() > limit) {
    std::size_t keep = limit;
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) {
      --keep;
    }
    line = line.substr(0, keep);
    cut = true;
  }
  return std::string(line) + (cut ? "..." : "");
}

// Whether a file that starts with `head` has `wanted` (without its "\n") as its whole first
// line; `size` is the file's length.
bool startsWithLine(std::string_view head, std::uint64_t size, std::string_view wanted) {
  if (!head.starts_with(wanted)) {
    return false;
  }
  const std::string_view rest = head.substr(wanted.size());
  return (rest.empty() && size == wanted.size()) || rest.starts_with('\n') ||
         rest.starts_with("\r\n");
}

}  // namespace

CsvLog::OpenResult CsvLog::open(const std::string& path, std::string_view header,
                                std::string_view linesBegin) {
  close();
  m_error.clear();
  OpenResult result;
  // A header line may end with "\r\n" in a file, one byte more than the header has; a refused
  // file's first line is quoted up to kQuotedHeaderLimit bytes (JSON lines have no header).
  platform::AppendOpened opened =
      m_files.openForAppend(path, std::max(header.size(), kQuotedHeaderLimit) + 1);
  if (!opened.file) {
    result.error = opened.error;
    return result;
  }
  std::string_view wanted = header;
  if (wanted.ends_with('\n')) {
    wanted.remove_suffix(1);
  }
  const bool holdsLines = !opened.stream && opened.size > 0;
  // Lines without a header never go on after a CSV header or other lines, nor CSV lines after
  // them.
  const bool otherLines = wanted.empty() ? !opened.head.starts_with(linesBegin)
                                         : !startsWithLine(opened.head, opened.size, wanted);
  if (holdsLines && otherLines) {
    result.status = Status::HeaderDiffers;
    result.fileHeader =
        quotedFirstLine(opened.head, opened.size > opened.head.size(), kQuotedHeaderLimit);
    return result;
  }
  m_file = std::move(opened.file);
  m_lastSync.reset();
  m_unsynced = false;
  // A line cut short by an earlier crash is ended, so that the next one starts on its own.
  if ((!holdsLines && !header.empty() && !write(header)) ||
      (holdsLines && !opened.endsWithLineBreak && !write("\n"))) {
    result.error = m_error;
    return result;
  }
  result.status = Status::Opened;
  return result;
}

bool CsvLog::write(std::string_view bytes) {
  if (!m_file) {
    return false;
  }
  if (std::string failed = m_file->append(bytes); !failed.empty()) {
    m_error = std::move(failed);
    m_file.reset();
    return false;
  }
  m_unsynced = true;
  return true;
}

bool CsvLog::append(std::string_view line) {
  if (!write(line)) {
    return false;
  }
  const std::chrono::milliseconds now = m_clock.now();
  if (!m_lastSync || now - *m_lastSync >= kSyncInterval) {
    m_lastSync = now;
    m_unsynced = false;
    if (std::string failed = m_file->sync(); !failed.empty()) {
      m_error = std::move(failed);
      m_file.reset();
      return false;
    }
  }
  return true;
}

bool CsvLog::close() {
  if (!m_file) {
    return true;
  }
  bool ok = true;
  if (m_unsynced) {
    if (std::string failed = m_file->sync(); !failed.empty()) {
      m_error = std::move(failed);
      ok = false;
    }
  }
  m_file.reset();
  m_unsynced = false;
  return ok;
}

}  // namespace orven::session
