// The settings file as Qt sees it: the window has always kept its settings in Qt's generic
// configuration folder, and earlier versions wrote the file through QSettings. The store must
// find the same folder and read and write texts as QSettings does.

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <random>

#include "PosixTestSupport.h"
#include "platform/posix/FileSettingsStore.h"

namespace orven::platform::posix::test {
namespace {

constexpr int kCurrentUser = 3;

TEST(ConfigFolderTest, IsQtsGenericConfigLocation) {
  const struct {
    const char* configHome;  // nullptr: unset
    const char* home;
  } cases[] = {
      {"/tmp/xdg", "/home/ann"},   {nullptr, "/home/ann"},  {"", "/home/ann"},
      {"/tmp/xdg/", "/home/ann"},  {nullptr, "/home/ann/"}, {nullptr, "/home//ann"},
      {"relative/x", "/home/ann"}, {nullptr, ""},           {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.configHome ? c.configHome : "(unset)") + " " +
                 (c.home ? c.home : "(unset)"));
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", c.configHome);
    const ScopedEnvironment home("HOME", c.home);
    const QString qt = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The same folder; Qt may spell it with a doubled slash.
    EXPECT_EQ(QDir::cleanPath(QString::fromStdString(defaultConfigFolder())).toStdString(),
              QDir::cleanPath(qt).toStdString());
  }
}

// Texts of the characters QSettings escapes, quotes or reads specially, from a fixed seed.
QString awkwardText(std::mt19937& random) {
  constexpr char32_t kPool[] = {' ', '\t', '"', '\\', ';', ',',  '=',    '@',    '0',  'a',
                                'F', 'x',  '(', ')',  0,   1,    0x1F,   0x7F,   '\n', '\r',
                                '%', '#',  '[', ']',  '/', 0xE9, 0x20AC, 0x1F600};
  QString text = random() % 4 == 0 ? QStringLiteral("@") : QString();
  for (auto n = random() % 9; n > 0; --n) {
    const char32_t c = kPool[random() % std::size(kPool)];
    text += QString::fromUcs4(&c, 1);
  }
  return text;
}

TEST(QSettingsTextTest, TextsReadAsQSettingsWroteThemAndTheOtherWayRound) {
  const TempFolder folder;
  ASSERT_TRUE(folder.isValid());
  FileSettingsStore store(folder.path());
  std::mt19937 random(2021);
  for (int i = 0; i < 400; ++i) {
    const QString text = awkwardText(random);
    const std::string utf8 = text.toUtf8().toStdString();
    SCOPED_TRACE(text.toUtf8().toHex().toStdString());
    // A file of its own each time: QSettings caches what it has read of a file.
    const std::string key = "Software\\Case" + std::to_string(i);
    const QString path = QString::fromStdString(*store.filePath(key));
    QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("Access_code"), text);
    EXPECT_EQ(store.readText(kCurrentUser, key, "Access_code"), utf8);
    ASSERT_TRUE(store.writeText(kCurrentUser, key, "Modbus_id", utf8));
    const QSettings written(path, QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("Modbus_id")), QVariant(text));
    EXPECT_EQ(written.value(QStringLiteral("Access_code")), QVariant(text));
  }
}

}  // namespace
}  // namespace orven::platform::posix::test
