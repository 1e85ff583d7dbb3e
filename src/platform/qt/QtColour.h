#pragma once
// The one place where colours cross from the core to Qt.

#include <QColor>

#include "platform/ControlTable.h"

namespace orven::platform::qt {

inline QColor toQColor(Colour colour) {
  return QColor(colour.red, colour.green, colour.blue);
}

}  // namespace orven::platform::qt
