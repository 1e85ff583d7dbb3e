#pragma once

#include <QIcon>
#include <QImage>

namespace orven::platform::qt {

// The program's icon, drawn in code: a panel meter with its green display, `side` pixels
// square. Needs no QGuiApplication, so that the build can write the installed PNG with it.
QImage programImage(int side);

// The icon at 16, 32 and 48 pixels.
QIcon programIcon();

}  // namespace orven::platform::qt
