#include "session/CsvLog.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "session/FilePath.h"

namespace orven::session {

CsvLog::OpenResult CsvLog::open(const std::string& path, std::string_view header) {
  close();
  const std::filesystem::path file = pathFromUtf8(path);
  OpenResult result;
  std::error_code failure;
  const bool exists = std::filesystem::exists(file, failure);
  std::uintmax_t size = 0;
  bool endsWithLineBreak = true;
  if (exists) {
    size = std::filesystem::file_size(file, failure);
    if (failure) {
      result.error = failure.message();
      return result;
    }
  }
  if (size > 0) {
    std::ifstream existing(file, std::ios::binary);
    std::string first;
    if (!existing || !std::getline(existing, first)) {
      result.error = lastSystemError();
      return result;
    }
    if (!first.empty() && first.back() == '\r') {
      first.pop_back();
    }
    std::string_view wanted = header;
    if (wanted.ends_with('\n')) {
      wanted.remove_suffix(1);
    }
    // JSON lines never go on after a CSV header, nor CSV lines after a JSON object.
    if (wanted.empty() ? !first.starts_with('{') : first != wanted) {
      result.status = Status::HeaderDiffers;
      result.fileHeader = first;
      return result;
    }
    existing.clear();
    existing.seekg(-1, std::ios::end);
    char last = '\n';
    existing.get(last);
    endsWithLineBreak = last == '\n';
  }
  errno = 0;
  m_file.open(file, std::ios::binary | std::ios::app);
  if (!m_file.is_open()) {
    result.error = lastSystemError();
    return result;
  }
  // A line cut short by an earlier crash is ended, so that the next one starts on its own.
  if ((size == 0 && !append(header)) || (!endsWithLineBreak && !append("\n"))) {
    result.error = m_error;
    return result;
  }
  result.status = Status::Opened;
  return result;
}

bool CsvLog::append(std::string_view line) {
  if (!m_file.is_open()) {
    return false;
  }
  errno = 0;
  m_file.write(line.data(), static_cast<std::streamsize>(line.size()));
  m_file.flush();
  if (!m_file) {
    m_error = lastSystemError();
    m_file.close();
    return false;
  }
  return true;
}

void CsvLog::close() {
  if (m_file.is_open()) {
    m_file.close();
  }
  m_file.clear();
}

}  // namespace orven::session
