// The settings store on INI files in a temporary XDG_CONFIG_HOME: what it reads, and that a
// write changes nothing but its value, whatever else the file holds.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <optional>
#include <random>

#include "platform/qt/QtPortNames.h"
#include "platform/qt/QtSettingsStore.h"

namespace orven::platform::qt::test {
namespace {

constexpr int kCurrentUser = 3;
// The part after "Software\" names the file: with this key the store works on ORVEN_G7.conf in the
// config folder, the path that file() of the fixture gives.
constexpr std::string_view kKey = "Software\\ORVEN_G7";

// Root ignores file permissions; for a read-only folder to refuse a write, this thread gives up
// the capabilities that let it (capabilities are per thread, and the permitted set keeps
// them, so they are taken back afterwards).
class WithoutFileOverride {
 public:
  // Lowers only the effective set and keeps the old sets in m_saved for the destructor. If capget
  // or capset fails, m_active stays false, the thread keeps its capabilities and the destructor
  // restores nothing.
  WithoutFileOverride() {
    // Version 3 of the call passes 64 capability bits as two 32-bit words, so both data arrays
    // need two elements; the kernel would write past a single one.
    m_header.version = _LINUX_CAPABILITY_VERSION_3;
    // Pid 0 means the calling thread.
    m_header.pid = 0;
    if (syscall(SYS_capget, &m_header, m_saved) != 0) {
      return;
    }
    __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
    // The three capabilities have numbers 1, 2 and 3, so their bits lie in the first word (mask
    // 0x0E) and the second word goes back as it was read.
    reduced[0].effective &=
        ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER));
    m_active = syscall(SYS_capset, &m_header, reduced) == 0;
  }
  // Has to run on the thread that constructed the object, since capset with pid 0 changes the
  // caller. The scope of the object is thus the stretch of code that runs without the override.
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

// Gives each test a store on a config folder of its own, which does not exist until writeFile() or
// a write of the store makes it. Tests drive the store and then look at the file behind it
// directly through file() and fileContent().
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    m_oldHome = qgetenv("XDG_CONFIG_HOME");
    // Asked separately because qgetenv() gives an empty array both for an unset variable and for
    // one set to nothing; TearDown() has to tell the two apart.
    m_hadHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder().toUtf8());
    // Built only after the variable is set, so that defaultConfigFolder() leads into the temporary
    // folder and not to the settings of the user who runs the tests.
    store = std::make_unique<QtSettingsStore>(defaultConfigFolder());
  }
  // The environment belongs to the whole process; without this, tests that run later would be
  // pointed at a folder that is removed together with this fixture.
  void TearDown() override {
    if (m_hadHome) {
      qputenv("XDG_CONFIG_HOME", m_oldHome);
    } else {
      qunsetenv("XDG_CONFIG_HOME");
    }
  }
  QString home() const { return m_home.path(); }
  QString folder() const { return m_home.path() + QStringLiteral("/config"); }
  QString file() const { return folder() + QStringLiteral("/ORVEN_G7.conf"); }
  void writeFile(const QByteArray& content) { writeFile(file(), content); }
  // Returns void because ASSERT_TRUE leaves the function with a plain return. The missing parent
  // folders are made first, and QFile flushes and closes as it goes out of scope, so the content
  // is on disk when the caller continues.
  static void writeFile(const QString& path, const QByteArray& content) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
  }
  QByteArray fileContent() const { return fileContent(file()); }
  // A file that is missing or cannot be opened gives the same empty array as an empty file, so a
  // test that must tell them apart also needs QFile::exists().
  static QByteArray fileContent(const QString& path) {
    QFile in(path);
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
  // Reading must not create the file as a side effect.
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
  // The line breaks on both sides pin the whole line: a quoted value, or a longer one such as 123,
  // would not match.
  EXPECT_TRUE(fileContent().contains("\nModbus_id=12\n")) << fileContent().constData();
}

TEST_F(SettingsStoreTest, ANewFileIsReadableByItsOwnerOnly) {
  ASSERT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_id", "0"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &info), 0);
  // The mask cuts the file type off st_mode and leaves the permission bits.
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
  // Reads the other group with QSettings as an independent parser. The this-> is needed because
  // the local variable hides the method of the same name from its own initializer on.
  const QSettings file(this->file(), QSettings::IniFormat);
  EXPECT_EQ(file.value("Ports/COM3").toString(), QStringLiteral("/dev/serial/by-id/meter"));
}

TEST_F(SettingsStoreTest, ValuesThatAreNotPlainTextReadEmpty) {
  // The doubled backslashes put single ones into the file. @Variant(...) and @ByteArray(...) are
  // the forms in which QSettings stores values that are not strings; the quotes around the last
  // value protect its leading space.
  writeFile(
      "[General]\nModbus_id=1, 2\nModbus_com=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
      "Access_code=@ByteArray(1234)\nText=\" 3\"\n");
  // A comma is part of the text; it does not make a list.
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "1, 2");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_com"), "");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), "");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Text"), " 3");
}

TEST_F(SettingsStoreTest, AFailedWriteLeavesTheFileAsItWas) {
  writeFile("[General]\nModbus_id=3\n");
  const QByteArray original = fileContent();
  // Without write permission on the folder no new file can be created or renamed into it. The
  // execute bit stays, as the file could not be reached for reading without it.
  ASSERT_TRUE(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
  bool written = true;
  {
    const WithoutFileOverride unprivileged;
    // The result is kept and checked later, so that the folder gets its write permission back
    // whatever the outcome; the temporary folder could not be emptied otherwise.
    written = store->writeText(kCurrentUser, kKey, "Modbus_id", "9");
  }
  ASSERT_TRUE(
      QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  EXPECT_FALSE(written);
  EXPECT_EQ(fileContent(), original);
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "3");

  // A file made read-only stays as it is, although the folder would allow replacing it.
  ASSERT_TRUE(QFile::setPermissions(file(), QFile::ReadOwner));
  {
    const WithoutFileOverride unprivileged;
    // Renaming a file over another needs permission on the folder, not on the file replaced, so
    // the rename alone would succeed here. The refusal has to come from the store looking at the
    // file's own permissions.
    written = store->writeText(kCurrentUser, kKey, "Modbus_id", "9");
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(fileContent(), original);
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "3");
  // Checks that the refused writes left no temporary file; Hidden is included because such a file
  // may have a name that starts with a dot.
  EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("ORVEN_G7.conf")});

  // A symlink to nothing stays a symlink to nothing.
  ASSERT_TRUE(QFile::remove(file()));
  // The target is relative to the folder of the link, while symLinkTarget() below returns it as an
  // absolute path.
  ASSERT_TRUE(QFile::link(QStringLiteral("missing.conf"), file()));
  EXPECT_FALSE(store->writeText(kCurrentUser, kKey, "Modbus_id", "9"));
  EXPECT_EQ(QFileInfo(file()).symLinkTarget(), folder() + QStringLiteral("/missing.conf"));
  EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/missing.conf")));
}

TEST_F(SettingsStoreTest, OtherKeysHaveTheirOwnFileOrNone) {
  EXPECT_TRUE(store->writeText(kCurrentUser, "Software\\Other", "Name", "x"));
  EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/Other.conf")));
  EXPECT_EQ(store->readText(kCurrentUser, "Software\\Other", "Name"), "x");
  // The value written under the other key must not show up under this one.
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Name"), "");
  // Accepted is "Software\" followed by one plain name. These break that in turn: two levels,
  // another first part, an empty name, no first part, a name that would climb to the parent
  // folder, and one with a path separator.
  for (std::string_view key : {"Software\\A\\B", "System\\ORVEN_G7", "Software\\", "ORVEN_G7",
                               "Software\\..", "Software\\a/b"}) {
    SCOPED_TRACE(std::string(key));
    EXPECT_FALSE(store->writeText(kCurrentUser, key, "Name", "x"));
    EXPECT_EQ(store->readText(kCurrentUser, key, "Name"), "");
  }
  // In the INI form a slash separates group and key, so this name would land outside [General]; an
  // empty name has no key to write.
  EXPECT_FALSE(store->writeText(kCurrentUser, kKey, "Group/Name", "x"));
  EXPECT_FALSE(store->writeText(kCurrentUser, kKey, "", "x"));
}

// A file the user has edited: after writing Modbus_id 7 and Modbus_com 12 it holds the same
// bytes as before but for those two values, and it reads as before. (Octal escapes, "\377",
// stand where a hex escape would run on into the digit after it.)
struct HostileCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters and digits (GoogleTest allows underscores too).
  const char* name;
  std::string before;
  std::string after;
  std::string accessCode;           // as read before and after the writes
  // Without a value the file has no COM1 line, and the test skips the check of the port.
  std::optional<std::string> com1;  // the device of COM1, before and after the writes
  // Set on the file before the writes and expected unchanged after them.
  mode_t mode = 0600;
  bool symlinked = false;  // the settings file is a relative symlink to a file elsewhere
};

// GoogleTest finds this through the namespace of HostileCase, so it has to stay beside the type.
// Failures then show the case's name instead of a dump of the object's bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

// Lines of random bytes, the same each run.
std::string randomLines() {
  // The fixed seed matters within a run too: the case calls this function once for the text before
  // and once for the text after, and both calls must give the same bytes.
  std::mt19937 random(7);
  std::string bytes;
  for (int i = 0; i < 600; ++i) {
    // About one byte in twelve is a line break, so 600 rounds give some fifty short lines. The
    // second draw can produce any value, including zero and further line breaks.
    bytes += random() % 12 == 0 ? '\n' : char(random() % 256);
  }
  return bytes;
}

class HostileFileTest : public SettingsStoreTest,
                        public ::testing::WithParamInterface<HostileCase> {};

// Each case goes through the same steps: lay out the file, read it, write both values, then
// compare bytes, readings, mode, link and folder content. The port names are read through
// QtPortNames from the same file, so a write that damaged the [Ports] group would show there as
// well.
TEST_P(HostileFileTest, KeepsEveryByteButTheTwoValues) {
  const HostileCase& c = GetParam();
  const QString linkTarget = QStringLiteral("../dotfiles/orven.conf");
  // The relative target starts from the folder of the link: config/../dotfiles/orven.conf is
  // dotfiles/orven.conf in the temporary home. For a plain case the real file is the settings file
  // itself.
  const QString real = c.symlinked ? home() + QStringLiteral("/dotfiles/orven.conf") : file();
  writeFile(real, QByteArray::fromStdString(c.before));
  // Set explicitly, because the mode a new file gets depends on the umask of the process.
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), c.mode), 0);
  if (c.symlinked) {
    // For a linked case writeFile() has made only the dotfiles folder, so the one that holds the
    // link is still missing.
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(QFile::link(linkTarget, file()));
  }
  const QtPortNames ports(file());
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), c.accessCode);
  if (c.com1) {
    EXPECT_EQ(ports.devicePath(1), *c.com1);
  }

  // The order decides the expected text. In an empty file this write creates "[General]" with
  // Modbus_id=7, and the next one adds Modbus_com=12 below it; swapped, the two lines would change
  // places.
  ASSERT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_id", "7"));
  ASSERT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_com", "12"));

  // Read by the real path, so a write that replaced the link by a file would show here as old
  // content. The comparison uses lengths, not terminators, so zero bytes among the random ones
  // count.
  EXPECT_EQ(fileContent(real).toStdString(), c.after);
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "7");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_com"), "12");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), c.accessCode);
  if (c.com1) {
    EXPECT_EQ(ports.devicePath(1), *c.com1);
  }
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &info), 0);
  // A file made anew by the store has mode 0600, so the cases with 0640 show that the mode of the
  // old file is carried over. The wider mask also covers the set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, c.mode);
  if (c.symlinked) {
    EXPECT_TRUE(QFileInfo(file()).isSymLink());
    char target[256] = {};
    // readlink() gives the stored text, where symLinkTarget() would give an absolute path and hide
    // a changed link. It adds no terminator; the zeroed buffer and the size less one supply it.
    ASSERT_GT(::readlink(QFile::encodeName(file()).constData(), target, sizeof target - 1), 0);
    EXPECT_EQ(QString::fromUtf8(target), linkTarget);
  }
  // No temporary file is left behind.
  const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
  EXPECT_EQ(QDir(folder()).entryList(all), QStringList{QStringLiteral("ORVEN_G7.conf")});
  // A temporary file could be made beside the link or beside its target, so both folders are
  // listed; in a plain case they are the same one.
  EXPECT_EQ(QDir(QFileInfo(real).absolutePath()).entryList(all),
            QStringList{QFileInfo(real).fileName()});
}

// The expected texts share a few rules. A known key changes in place, and of duplicates the last
// one counts: Modbus_id=1 stays in the first group while the later 3 becomes 7. A new key goes
// right after the last key of [General], before blank lines or comments that follow it. Without
// that group, a new one is put at the top, but behind a byte order mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFileTest,
    ::testing::Values(
        HostileCase{"TrailingBackslashAbovePorts",
                    "[General]\nModbus_id=1\nNote=C:\\dev\\\n[Ports]\nCOM1=/dev/ttyUSB7\n",
                    "[General]\nModbus_id=7\nNote=C:\\dev\\\nModbus_com=12\n[Ports]\n"
                    "COM1=/dev/ttyUSB7\n",
                    "", "/dev/ttyUSB7"},
        HostileCase{"UnterminatedQuoteAbovePorts",
                    "[General]\nModbus_id=1\nAccess_code=\"4711\n\n[Ports]\nCOM1=/dev/ttyUSB7\n",
                    "[General]\nModbus_id=7\nAccess_code=\"4711\nModbus_com=12\n\n[Ports]\n"
                    "COM1=/dev/ttyUSB7\n",
                    "4711", "/dev/ttyUSB7"},
        HostileCase{"RandomBytesWithNewlines",
                    "[General]\nModbus_id=1\nModbus_com=2\nAccess_code=12\3774\n" + randomLines() +
                        "\n[Ports]\nCOM1=/dev/ttyUSB7\n",
                    "[General]\nModbus_id=7\nModbus_com=12\nAccess_code=12\3774\n" + randomLines() +
                        "\n[Ports]\nCOM1=/dev/ttyUSB7\n",
                    "12\3774", "/dev/ttyUSB7"},
        HostileCase{"Comments",
                    "# meter on the bench\n; written by hand\n\n[General]\n# its address\n"
                    "Modbus_id=1 ; was 3\n\n; adapters\n[Ports]\n# FTDI\nCOM1=/dev/ttyUSB7\n",
                    "# meter on the bench\n; written by hand\n\n[General]\n# its address\n"
                    "Modbus_id=7 ; was 3\nModbus_com=12\n\n; adapters\n[Ports]\n# FTDI\n"
                    "COM1=/dev/ttyUSB7\n",
                    "", "/dev/ttyUSB7"},
        HostileCase{"CrLf",
                    "[General]\r\nModbus_id=1\r\nAccess_code=0042\r\n\r\n[Ports]\r\n"
                    "COM1=/dev/ttyUSB7\r\n",
                    "[General]\r\nModbus_id=7\r\nAccess_code=0042\r\nModbus_com=12\r\n\r\n"
                    "[Ports]\r\nCOM1=/dev/ttyUSB7\r\n",
                    "0042", "/dev/ttyUSB7"},
        HostileCase{"OddSpacingAndBlankLines",
                    "  [General]  \n\tModbus_id\t=\t 1 \t\n   Modbus_com   =   2   ; com\n\n\n"
                    "[Ports]\n  COM1 =   /dev/ttyUSB7   \n",
                    "  [General]  \n\tModbus_id\t=\t 7 \t\n   Modbus_com   =   12   ; com\n\n\n"
                    "[Ports]\n  COM1 =   /dev/ttyUSB7   \n",
                    "", "/dev/ttyUSB7"},
        HostileCase{"NotUtf8",
                    "; caf\xE9\n[General]\nAccess_code=\xE9\37712\nModbus_id=1\nNote=\xC0\xC1\n"
                    "[Ports]\nCOM1=/dev/ttyUSB7\nCOM2=/dev/caf\xE9\n",
                    "; caf\xE9\n[General]\nAccess_code=\xE9\37712\nModbus_id=7\nNote=\xC0\xC1\n"
                    "Modbus_com=12\n[Ports]\nCOM1=/dev/ttyUSB7\nCOM2=/dev/caf\xE9\n",
                    "\xE9\37712", "/dev/ttyUSB7"},
        HostileCase{"DuplicateGroups",
                    "[General]\nModbus_id=1\nModbus_com=2\n[Ports]\nCOM1=/dev/ttyUSB0\n"
                    "[General]\nModbus_id=3\n[Ports]\nCOM1=/dev/ttyUSB7\n",
                    "[General]\nModbus_id=1\nModbus_com=12\n[Ports]\nCOM1=/dev/ttyUSB0\n"
                    "[General]\nModbus_id=7\n[Ports]\nCOM1=/dev/ttyUSB7\n",
                    "", "/dev/ttyUSB7"},
        HostileCase{
            "CommaInAPath",
            "[General]\nModbus_id=1\n[Ports]\nCOM1=/dev/serial/by-id/usb-Meter,_Inc.-if00\n",
            "[General]\nModbus_id=7\nModbus_com=12\n[Ports]\n"
            "COM1=/dev/serial/by-id/usb-Meter,_Inc.-if00\n",
            "", "/dev/serial/by-id/usb-Meter,_Inc.-if00"},
        HostileCase{"NoGeneralGroup", "[Ports]\nCOM1=/dev/ttyUSB7\n",
                    "[General]\nModbus_id=7\nModbus_com=12\n\n[Ports]\nCOM1=/dev/ttyUSB7\n", "",
                    "/dev/ttyUSB7"},
        HostileCase{"EmptyFile", "", "[General]\nModbus_id=7\nModbus_com=12\n", "", std::nullopt},
        HostileCase{"NoLineBreakAtTheEnd", "[Ports]\nCOM1=/dev/ttyUSB7\n[General]\nModbus_id=1",
                    "[Ports]\nCOM1=/dev/ttyUSB7\n[General]\nModbus_id=7\nModbus_com=12\n", "",
                    "/dev/ttyUSB7"},
        HostileCase{"ByteOrderMark", "\xEF\xBB\xBF[Ports]\nCOM1=/dev/ttyUSB7\n",
                    "\xEF\xBB\xBF[General]\nModbus_id=7\nModbus_com=12\n\n[Ports]\n"
                    "COM1=/dev/ttyUSB7\n",
                    "", "/dev/ttyUSB7"},
        // As QSettings 6.4 wrote it.
        HostileCase{"AsAnEarlierVersionWroteIt",
                    "[General]\nAccess_code=\"12;34\"\nModbus_com=2\nModbus_id=0\n\n[Ports]\n"
                    "COM1=/dev/ttyUSB7\nCOM2=\"/dev/serial/by-id/usb-Meter,_Inc.\"\n",
                    "[General]\nAccess_code=\"12;34\"\nModbus_com=12\nModbus_id=7\n\n[Ports]\n"
                    "COM1=/dev/ttyUSB7\nCOM2=\"/dev/serial/by-id/usb-Meter,_Inc.\"\n",
                    "12;34", "/dev/ttyUSB7"},
        HostileCase{"KeysAboveTheFirstGroup",
                    "Modbus_id=1\nAccess_code=0042\n[Ports]\nCOM1=/dev/ttyUSB7\n",
                    "[General]\nModbus_com=12\n\nModbus_id=7\nAccess_code=0042\n[Ports]\n"
                    "COM1=/dev/ttyUSB7\n",
                    "0042", "/dev/ttyUSB7"},
        HostileCase{"LowerCaseGroupAndEscapedKey",
                    "[general]\nM%6Fdbus_id=1\n[Ports]\nCOM1=/dev/ttyUSB7\n",
                    "[general]\nM%6Fdbus_id=7\nModbus_com=12\n[Ports]\nCOM1=/dev/ttyUSB7\n", "",
                    "/dev/ttyUSB7"},
        HostileCase{"GroupReadable", "[General]\nModbus_com=3\n; keep\n",
                    "[General]\nModbus_com=12\nModbus_id=7\n; keep\n", "", std::nullopt, 0640},
        HostileCase{"Symlinked", "# linked from my dotfiles\n[General]\nModbus_id=1\n",
                    "# linked from my dotfiles\n[General]\nModbus_id=7\nModbus_com=12\n", "",
                    std::nullopt, 0640, true}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// Texts of the characters QSettings escapes, quotes or reads specially, from a fixed seed.
QString awkwardText(std::mt19937& random) {
  // The digits and letters are here because they can follow an escaped control character, where a
  // reader could take them for more hex digits. 0x1F600 needs a surrogate pair in UTF-16.
  constexpr char32_t kPool[] = {' ', '\t', '"', '\\', ';', ',',  '=',    '@',    '0',  'a',
                                'F', 'x',  '(', ')',  0,   1,    0x1F,   0x7F,   '\n', '\r',
                                '%', '#',  '[', ']',  '/', 0xE9, 0x20AC, 0x1F600};
  // One text in four starts with "@", which QSettings uses to mark values that are not plain text
  // and so has to escape.
  QString text = random() % 4 == 0 ? QStringLiteral("@") : QString();
  // Zero to eight characters are added, so empty texts occur as well.
  for (auto n = random() % 9; n > 0; --n) {
    // Passed on with an explicit length of 1, so that the zero in the pool becomes a character and
    // not an end of string.
    const char32_t c = kPool[random() % std::size(kPool)];
    text += QString::fromUcs4(&c, 1);
  }
  return text;
}

TEST_F(SettingsStoreTest, TextsReadAsQSettingsWroteThemAndTheOtherWayRound) {
  std::mt19937 random(2021);
  for (int i = 0; i < 400; ++i) {
    const QString text = awkwardText(random);
    const std::string utf8 = text.toUtf8().toStdString();
    // Shown as hex because the texts hold control characters that would garble the output.
    SCOPED_TRACE(text.toUtf8().toHex().toStdString());
    // A file of its own each time: QSettings caches what it has read of a file.
    const std::string key = "Software\\Case" + std::to_string(i);
    const QString path = *store->filePath(key);
    // The temporary object is destroyed at the end of this statement and writes its change to the
    // file then; a named one would still hold it back when the store reads.
    QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("Access_code"), text);
    EXPECT_EQ(store->readText(kCurrentUser, key, "Access_code"), utf8);
    ASSERT_TRUE(store->writeText(kCurrentUser, key, "Modbus_id", utf8));
    const QSettings written(path, QSettings::IniFormat);
    // Compared as QVariant, so the type counts too: an unquoted comma would make QSettings return
    // a list, which must not pass for the text.
    EXPECT_EQ(written.value(QStringLiteral("Modbus_id")), QVariant(text));
    // The line QSettings wrote itself must still read the same after the store has added its own
    // to the file.
    EXPECT_EQ(written.value(QStringLiteral("Access_code")), QVariant(text));
  }
}

}  // namespace
}  // namespace orven::platform::qt::test
