#pragma once
// The one place where texts cross between the core (UTF-8 std::string) and Qt (QString).

#include <QString>
#include <string>
#include <string_view>

namespace orven::platform::qt {

inline QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string toUtf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace orven::platform::qt
