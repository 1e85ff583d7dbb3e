#pragma once
// The one place where colours cross from the core (0x00BBGGRR) to Qt.

#include <QColor>

#include "platform/ControlTable.h"

namespace orven::platform::qt {

inline QColor toQColor(Colorref colour) {
  return QColor(static_cast<int>(colour & 0xFFU), static_cast<int>((colour >> 8) & 0xFFU),
                static_cast<int>((colour >> 16) & 0xFFU));
}

}  // namespace orven::platform::qt
