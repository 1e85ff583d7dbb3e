// Build tool: writes the program's 48 x 48 icon as the PNG that is installed for the desktop's
// application menu, from the same drawing as the window's own icon.

#include <QImage>
#include <cstdio>

#include "platform/qt/QtIcon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  if (!orven::platform::qt::programImage(48).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
