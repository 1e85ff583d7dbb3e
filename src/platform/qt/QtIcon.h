#pragma once

#include <QIcon>

namespace orven::platform::qt {

// The program's icon, drawn in code: a panel meter with its green display, at 16, 32 and
// 48 pixels.
QIcon programIcon();

}  // namespace orven::platform::qt
