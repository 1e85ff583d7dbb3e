/*
 * Tests a path by a round trip through QString; when realpath fails, the string stays empty, which
 * gives the same result as a target that fails the test.
 */
#include "platform/qt/Utf8PortNames.h"

#include <cstdlib>

#include "platform/qt/QtText.h"

namespace orven::platform::qt {

namespace {

bool isUtf8(const std::string& bytes) {
  return toUtf8(toQString(bytes)) == bytes;
}

}  // namespace

std::string Utf8PortNames::devicePath(int comNumber) const {
  std::string path = m_names.devicePath(comNumber);
  if (isUtf8(path)) {
    return path;
  }
  std::string real;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  return isUtf8(real) ? real : std::string();
}

}  // namespace orven::platform::qt
