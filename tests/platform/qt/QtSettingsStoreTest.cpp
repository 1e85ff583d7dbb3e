// The settings store and the COM port names on INI files in a temporary XDG_CONFIG_HOME.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/qt/QtPortNames.h"
#include "platform/qt/QtSettingsStore.h"

namespace orven::platform::qt::test {
namespace {

constexpr int kCurrentUser = 3;
constexpr std::string_view kKey = "Software\\ORVEN_G7";

// Root ignores file permissions; for a read-only folder to refuse a write, this thread gives up
// the capabilities that let it (capabilities are per thread, and the permitted set keeps
// them, so they are taken back afterwards).
class WithoutFileOverride {
 public:
  WithoutFileOverride() {
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    m_header.pid = 0;
    if (syscall(SYS_capget, &m_header, m_saved) != 0) {
      return;
    }
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    reduced[0].effective &=
        ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER));
    m_active = syscall(SYS_capset, &m_header, reduced) == 0;
  }
  ~WithoutFileOverride() {
    if (m_active) {
      syscall(SYS_capset, &m_header, m_saved);
    }
  }

 private:
  __user_cap_header_struct m_header{};
  __user_cap_data_struct m_saved[2]{};
  bool m_active = false;
};

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    m_oldHome = qgetenv("XDG_CONFIG_HOME");
    m_hadHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder().toUtf8());
    store = std::make_unique<QtSettingsStore>(defaultConfigFolder());
  }
  void TearDown() override {
    if (m_hadHome) {
      qputenv("XDG_CONFIG_HOME", m_oldHome);
    } else {
      qunsetenv("XDG_CONFIG_HOME");
    }
  }
  QString folder() const { return m_home.path() + QStringLiteral("/config"); }
  QString file() const { return folder() + QStringLiteral("/ORVEN_G7.conf"); }
  void writeFile(const QByteArray& content) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile out(file());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
  }
  QByteArray fileContent() const {
    QFile in(file());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }

  std::unique_ptr<QtSettingsStore> store;

 private:
  QTemporaryDir m_home;
  QByteArray m_oldHome;
  bool m_hadHome = false;
};

TEST_F(SettingsStoreTest, NoFileReadsEmpty) {
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "");
  EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(SettingsStoreTest, WrittenValuesReadBackFromTheGeneralSection) {
  EXPECT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_id", "12"));
  EXPECT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_com", "-1"));
  // Any root number is the same store.
  EXPECT_EQ(store->readText(1, kKey, "Modbus_id"), "12");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_com"), "-1");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), "");
  // What another INI reader sees: plain keys of [General].
  EXPECT_TRUE(fileContent().startsWith("[General]\n")) << fileContent().constData();
  EXPECT_TRUE(fileContent().contains("\nModbus_id=12\n")) << fileContent().constData();
}

TEST_F(SettingsStoreTest, ANewFileIsReadableByItsOwnerOnly) {
  ASSERT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_id", "0"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(SettingsStoreTest, AWriteReplacesTheFileAndKeepsEverythingElse) {
  writeFile("[General]\nAccess_code=4711\nModbus_id=3\n\n[Ports]\nCOM3=/dev/serial/by-id/meter\n");
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &before), 0);
  ASSERT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_id", "5"));
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &after), 0);
  // A new file renamed over the old one, not the old one rewritten in place.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "5");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), "4711");
  const QSettings file(this->file(), QSettings::IniFormat);
  EXPECT_EQ(file.value("Ports/COM3").toString(), QStringLiteral("/dev/serial/by-id/meter"));
}

TEST_F(SettingsStoreTest, ValuesThatAreNotPlainTextReadEmpty) {
  writeFile(
      "[General]\nModbus_id=1, 2\nModbus_com=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
      "Access_code=@ByteArray(1234)\nText=\" 3\"\n");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_com"), "");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), "");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Text"), " 3");
}

TEST_F(SettingsStoreTest, AFailedWriteLeavesTheFileAsItWas) {
  writeFile("[General]\nModbus_id=3\n");
  const QByteArray original = fileContent();
  ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
  bool written = true;
  {
    const WithoutFileOverride unprivileged;
    written = store->writeText(kCurrentUser, kKey, "Modbus_id", "9");
  }
  ASSERT_TRUE(
      QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  EXPECT_FALSE(written);
  EXPECT_EQ(fileContent(), original);
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "3");
}

TEST_F(SettingsStoreTest, OtherKeysHaveTheirOwnFileOrNone) {
  EXPECT_TRUE(store->writeText(kCurrentUser, "Software\\Other", "Name", "x"));
  EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/Other.conf")));
  EXPECT_EQ(store->readText(kCurrentUser, "Software\\Other", "Name"), "x");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Name"), "");
  for (std::string_view key : {"Software\\A\\B", "System\\ORVEN_G7", "Software\\", "ORVEN_G7",
                               "Software\\..", "Software\\a/b"}) {
    SCOPED_TRACE(std::string(key));
    EXPECT_FALSE(store->writeText(kCurrentUser, key, "Name", "x"));
    EXPECT_EQ(store->readText(kCurrentUser, key, "Name"), "");
  }
  EXPECT_FALSE(store->writeText(kCurrentUser, kKey, "Group/Name", "x"));
  EXPECT_FALSE(store->writeText(kCurrentUser, kKey, "", "x"));
}

TEST_F(SettingsStoreTest, PortNamesTakeTheMappingFromThePortsGroup) {
  writeFile("[Ports]\nCOM3=/tmp/meter-link\nCOM4=\n");
  const QtPortNames ports(toolSettingsFile(defaultConfigFolder()));
  EXPECT_EQ(ports.devicePath(3), "/tmp/meter-link");
  // An empty mapping, or none, falls back to the device names; COM 200 has no device.
  EXPECT_EQ(ports.devicePath(200), "/dev/ttyUSB199");
  const std::string com4 = ports.devicePath(4);
  EXPECT_TRUE(com4 == "/dev/ttyUSB3" || com4 == "/dev/ttyACM3" || com4 == "/dev/ttyS3") << com4;
}

}  // namespace
}  // namespace orven::platform::qt::test
