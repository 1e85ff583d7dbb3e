#include "platform/qt/QtIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orven::platform::qt {

QImage programImage(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(side / 48.0, side / 48.0);
  // Bezel in the theme's blue-grey, display window, and the digits "42" as seven-segment bars.
  painter.setPen(QPen(QColor(40, 52, 64), 1.5));
  painter.setBrush(QColor(123, 158, 189));
  painter.drawRoundedRect(QRectF(1.5, 6.5, 45, 35), 5, 5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(16, 24, 20));
  painter.drawRect(QRectF(6, 11, 36, 22));
  painter.setBrush(QColor(60, 230, 90));
  const auto bar = [&painter](qreal x, qreal y, qreal w, qreal h) {
    painter.drawRect(QRectF(x, y, w, h));
  };
  // "4": upper left, upper right, middle, lower right.
  bar(10, 14, 2.5, 7);
  bar(18, 14, 2.5, 16);
  bar(10, 20.5, 10.5, 2.5);
  // "2": top, upper right, middle, lower left, bottom.
  bar(25, 14, 12, 2.5);
  bar(34.5, 14, 2.5, 8);
  bar(25, 20.5, 12, 2.5);
  bar(25, 21, 2.5, 9);
  bar(25, 27.5, 12, 2.5);
  // Two terminals below the panel.
  painter.setBrush(QColor(40, 52, 64));
  bar(12, 41.5, 5, 5);
  bar(31, 41.5, 5, 5);
  return image;
}

QIcon programIcon() {
  QIcon icon;
  for (int side : {16, 32, 48}) {
    icon.addPixmap(QPixmap::fromImage(programImage(side)));
  }
  return icon;
}

}  // namespace orven::platform::qt
