// libFuzzer target over the header check of a CSV log (session::CsvLog::open) on a file in
// memory: any bytes as the file, any header. Checked after each input:
//   - no more than the header's length and one byte of the file is asked for;
//   - the file is continued exactly when its first line is the header (ended by LF, CRLF or
//     the end of the file), and refused otherwise, changing nothing;
//   - a refusal quotes at most 200 bytes of the first line (and "..." after a cut);
//   - a continued file gets only what ends a cut line; an empty one, or a device, the header.
//
// Input: one byte (bit 7: the file is a device; the rest: the header's length h), h bytes of
// the header (line breaks in it made blanks), then the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake/FakeEventLoop.h"
#include "fake/MemoryFiles.h"
#include "session/CsvLog.h"

#include "Invariant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const bool stream = (data[0] & 0x80) != 0;
  const std::size_t headerSize = std::min<std::size_t>(data[0] & 0x7F, size - 1);
  std::string header(reinterpret_cast<const char*>(data) + 1, headerSize);
  for (char& c : header) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  const std::string file(reinterpret_cast<const char*>(data) + 1 + headerSize,
                         size - 1 - headerSize);
  const std::string headerLine = header.empty() ? std::string() : header + "\n";

  orven::fake::FakeEventLoop clock;
  orven::fake::MemoryFiles files;
  files.state.content = file;
  files.state.stream = stream;
  orven::session::CsvLog log(files, clock);
  const orven::session::CsvLog::OpenResult opened = log.open("log.csv", headerLine);

  const std::size_t mostRead =
      std::max(headerLine.size(), orven::session::CsvLog::kQuotedHeaderLimit) + 1;
  if (files.state.headsAsked.size() != 1 || files.state.headsAsked[0] > mostRead) {
    violated("more of the file was asked for than a header's length or a quote, and one byte");
  }
  // Without a header (JSON lines) only a file of JSON objects is continued.
  const bool matches = file.empty() || stream ||
                       (header.empty() ? file.starts_with('{')
                                       : file == header || file.starts_with(header + "\n") ||
                                             file.starts_with(header + "\r\n"));
  using Status = orven::session::CsvLog::Status;
  if (matches != (opened.status == Status::Opened)) {
    violated("a file was continued or refused wrongly");
  }
  if (opened.status == Status::HeaderDiffers) {
    if (files.state.content != file) {
      violated("a refused file was changed");
    }
    if (opened.fileHeader.size() > 203) {
      violated("the quote is longer than 200 bytes");
    }
    std::string quoted = opened.fileHeader;
    if (quoted.ends_with("...")) {
      quoted.resize(quoted.size() - 3);
    }
    if (!file.starts_with(quoted)) {
      violated("the quote is not the file's start");
    }
    return 0;
  }
  std::string expected = file;
  if (stream || file.empty()) {
    expected += headerLine;
  } else if (file.back() != '\n') {
    expected += '\n';
  }
  if (files.state.content != expected) {
    violated("a continued file got more than it should");
  }
  return 0;
}
