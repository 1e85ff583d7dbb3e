#include "platform/ComPortRule.h"

#include <array>
#include <string_view>

namespace orven::platform {

std::string comPortDevicePath(int comNumber, const MappedPathLookup& mapped,
                              const PathExists& exists) {
  if (mapped) {
    if (std::optional<std::string> path = mapped("COM" + std::to_string(comNumber))) {
      return *path;
    }
  }
  // USB adapters are by far the most common way to reach the meter, so they come first; the
  // on-board UARTs (ttyS) exist on most PCs whether wired or not, so they come last.
  constexpr std::array<std::string_view, 3> kPrefixes{"/dev/ttyUSB", "/dev/ttyACM", "/dev/ttyS"};
  const std::string index = std::to_string(comNumber - 1);
  for (std::string_view prefix : kPrefixes) {
    std::string path = std::string(prefix) + index;
    if (exists && exists(path)) {
      return path;
    }
  }
  return std::string(kPrefixes.front()) + index;
}

}  // namespace orven::platform
