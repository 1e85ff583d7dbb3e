// The settings store on INI files in a temporary XDG_CONFIG_HOME: what it reads, and that a
// write changes nothing but its value, whatever else the file holds.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "PosixTestSupport.h"
#include "platform/posix/FileSettingsStore.h"
#include "platform/posix/LinuxPortNames.h"
#include "platform/posix/SettingsFile.h"

namespace orven::platform::posix::test {
namespace {

// The root passed to nearly every call below. It does not choose the file: a value written with
// this root also reads back with root 1.
constexpr int kCurrentUser = 3;
// The part after the backslash names the file, so this key is stored in ORVEN_G7.conf inside the
// store's folder.
constexpr std::string_view kKey = "Software\\ORVEN_G7";

// Each test gets its own temporary home, and the store works in the config folder below it. That
// folder does not exist at the start: the first write makes it, or a test that needs it earlier.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_home.isValid());
    // Made here and not in an initializer, because store is declared above the members that set up
    // the temporary home and XDG_CONFIG_HOME. By the time SetUp runs, both are in place.
    store = std::make_unique<FileSettingsStore>(defaultConfigFolder());
  }
  std::string home() const { return m_home.path(); }
  std::string folder() const { return m_home.path() + "/config"; }
  std::string file() const { return folder() + "/ORVEN_G7.conf"; }
  void writeFile(const std::string& content) { writeFile(file(), content); }
  static void writeFile(const std::string& path, const std::string& content) {
    ASSERT_TRUE(test::writeFile(path, content));
  }
  std::string fileContent() const { return test::fileContent(file()); }
  // The permission bits without the file type, or 0 when stat fails. It follows symlinks, so for a
  // linked settings file it gives the mode of the target.
  static mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  std::unique_ptr<FileSettingsStore> store;

 private:
  TempFolder m_home;
  // Must stay below m_home: members are initialized in the order of their declaration, and
  // folder() already needs the temporary path here.
  ScopedEnvironment m_configHome{"XDG_CONFIG_HOME", folder().c_str()};
};

TEST_F(SettingsStoreTest, NoFileReadsEmpty) {
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "");
  // Reading must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SettingsStoreTest, WrittenValuesReadBackFromTheGeneralSection) {
  EXPECT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_id", "12"));
  EXPECT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_com", "-1"));
  // Any root number is the same store.
  EXPECT_EQ(store->readText(1, kKey, "Modbus_id"), "12");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_com"), "-1");
  // A name missing from an existing file reads the same as a missing file: empty.
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), "");
  // What another INI reader sees: plain keys of [General].
  EXPECT_TRUE(fileContent().starts_with("[General]\n")) << fileContent();
  // The line breaks on both sides make this match a whole line, so a quoted value, added spaces or
  // a longer key name would fail.
  EXPECT_NE(fileContent().find("\nModbus_id=12\n"), std::string::npos) << fileContent();
}

TEST_F(SettingsStoreTest, ANewFileIsReadableByItsOwnerOnly) {
  ASSERT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_id", "0"));
  // Compared for equality, so both a bit for group or others and a missing owner bit fail the
  // test.
  EXPECT_EQ(modeOf(file()), 0600U);
}

TEST_F(SettingsStoreTest, AWriteReplacesTheFileAndKeepsEverythingElse) {
  writeFile("[General]\nAccess_code=4711\nModbus_id=3\n\n[Ports]\nCOM3=/dev/serial/by-id/meter\n");
  // Holds the inode number for the comparison after the write. A replacement is created while the
  // old file still exists, so the two cannot share a number.
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  ASSERT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_id", "5"));
  struct stat after {};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  // A new file renamed over the old one, not the old one rewritten in place.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "5");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), "4711");
  // The whole file is compared, which also pins the place of the edit: Modbus_id stays on its line
  // between Access_code and the blank line, with only 3 turned into 5.
  EXPECT_EQ(fileContent(),
            "[General]\nAccess_code=4711\nModbus_id=5\n\n[Ports]\nCOM3=/dev/serial/by-id/meter\n");
}

TEST_F(SettingsStoreTest, ValuesThatAreNotPlainTextReadEmpty) {
  // The doubled backslashes put the characters \0 and \x2 into the file as text, not as zero or
  // control bytes.
  writeFile(
      "[General]\nModbus_id=1, 2\nModbus_com=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
      "Access_code=@ByteArray(1234)\nText=\" 3\"\n");
  // A comma is part of the text; it does not make a list.
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "1, 2");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_com"), "");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), "");
  // Quotes are taken off but protect what is inside them, here a leading space that an unquoted
  // value would lose.
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Text"), " 3");
}

TEST_F(SettingsStoreTest, AFailedWriteLeavesTheFileAsItWas) {
  writeFile("[General]\nModbus_id=3\n");
  const std::string original = fileContent();
  // Without write permission on the folder no file can be created in it or renamed over another,
  // though the settings file itself stays writable.
  ASSERT_EQ(::chmod(folder().c_str(), 0500), 0);
  // Starts as true, so that the check for false below can only pass if the write really ran and
  // reported its failure.
  bool written = true;
  {
    // Lives just for this block, so it covers the write and not the chmod and the checks that
    // follow.
    const WithoutFileOverride unprivileged;
    written = store->writeText(kCurrentUser, kKey, "Modbus_id", "9");
  }
  // Restored before the first check that can end the test, since entries of a folder without write
  // permission cannot be deleted.
  ASSERT_EQ(::chmod(folder().c_str(), 0700), 0);
  EXPECT_FALSE(written);
  // Why, naming the file.
  ASSERT_TRUE(store->lastFailure());
  EXPECT_EQ(store->lastFailure()->place, file());
  EXPECT_NE(store->lastFailure()->reason.find("Permission denied"), std::string::npos)
      << store->lastFailure()->reason;
  EXPECT_EQ(fileContent(), original);
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "3");
  // The successful read just above clears the failure of the write, so lastFailure() speaks of the
  // latest call only.
  EXPECT_FALSE(store->lastFailure());

  // A file made read-only stays as it is, although the folder would allow replacing it.
  ASSERT_EQ(::chmod(file().c_str(), 0400), 0);
  {
    // The folder is back at 0700, so this time the refusal has to come from the mode of the file
    // itself.
    const WithoutFileOverride unprivileged;
    written = store->writeText(kCurrentUser, kKey, "Modbus_id", "9");
  }
  EXPECT_FALSE(written);
  ASSERT_TRUE(store->lastFailure());
  EXPECT_EQ(store->lastFailure()->reason, "Permission denied");
  EXPECT_EQ(fileContent(), original);
  // Mode 0400 still lets the owner read, so only writing is refused.
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "3");
  // Beside the file only its lock file, which stays for the next write.
  EXPECT_EQ(entries(folder()), (std::set<std::string>{"ORVEN_G7.conf", "ORVEN_G7.conf.lock"}));

  // A symlink to nothing stays a symlink to nothing.
  ASSERT_EQ(::unlink(file().c_str()), 0);
  // The link text is relative, so it points to missing.conf in the same folder. A write that
  // followed the link would create that file, and one that renamed over the link would destroy it;
  // the checks below rule out both.
  ASSERT_EQ(::symlink("missing.conf", file().c_str()), 0);
  EXPECT_FALSE(store->writeText(kCurrentUser, kKey, "Modbus_id", "9"));
  EXPECT_EQ(std::filesystem::read_symlink(file()), "missing.conf");
  EXPECT_FALSE(std::filesystem::exists(folder() + "/missing.conf"));
}

// A key must be Software, one backslash and a single plain name, which becomes the file name. Any
// other form is refused on writing and reads empty.
TEST_F(SettingsStoreTest, OtherKeysHaveTheirOwnFileOrNone) {
  EXPECT_TRUE(store->writeText(kCurrentUser, "Software\\Other", "Name", "x"));
  EXPECT_TRUE(std::filesystem::exists(folder() + "/Other.conf"));
  EXPECT_EQ(store->readText(kCurrentUser, "Software\\Other", "Name"), "x");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Name"), "");
  // In turn: a name of two levels, another first part, an empty name, no first part, a name of
  // dots, and a slash, which would lead into a subfolder.
  for (std::string_view key : {"Software\\A\\B", "System\\ORVEN_G7", "Software\\", "ORVEN_G7",
                               "Software\\..", "Software\\a/b"}) {
    SCOPED_TRACE(std::string(key));
    EXPECT_FALSE(store->writeText(kCurrentUser, key, "Name", "x"));
    EXPECT_EQ(store->readText(kCurrentUser, key, "Name"), "");
  }
  // The value name is checked too: with a slash or empty it is refused, even under a valid key.
  EXPECT_FALSE(store->writeText(kCurrentUser, kKey, "Group/Name", "x"));
  EXPECT_FALSE(store->writeText(kCurrentUser, kKey, "", "x"));
}

TEST_F(SettingsStoreTest, AMissingFolderIsMadeWithTheFolderAboveIt) {
  // Const, which shows that asking for the path and reading need no changeable store. Reading
  // below folders that do not exist gives an empty value.
  const FileSettingsStore deeper(home() + "/a/b/c");
  ASSERT_TRUE(deeper.filePath(kKey));
  EXPECT_EQ(deeper.readText(kCurrentUser, kKey, "Modbus_id"), "");
  FileSettingsStore writer(home() + "/a/b/c");
  ASSERT_TRUE(writer.writeText(kCurrentUser, kKey, "Modbus_id", "4"));
  // The smallest file a write produces: the section line and the value, each ended by a line
  // break, with no blank line after them.
  EXPECT_EQ(test::fileContent(home() + "/a/b/c/ORVEN_G7.conf"), "[General]\nModbus_id=4\n");
  // A file where a folder should be stops the write; the file stays.
  writeFile(home() + "/plain", "x");
  // No folder can be made below a regular file, so this store can never reach its path.
  FileSettingsStore blocked(home() + "/plain/sub");
  EXPECT_FALSE(blocked.writeText(kCurrentUser, kKey, "Modbus_id", "4"));
  EXPECT_EQ(test::fileContent(home() + "/plain"), "x");
}

// A file the user has edited: after writing Modbus_id 7 and Modbus_com 12 it holds the same
// bytes as before but for those two values, and it reads as before. (Octal escapes, "\377",
// stand where a hex escape would run on into the digit after it.)
struct HostileCase {
  // Also the suffix of the test's name, so it must be unique in the list and made of letters and
  // digits.
  const char* name;
  // A std::string and not a plain character pointer, because the random lines may hold zero bytes
  // that would cut a C string short.
  std::string before;
  std::string after;
  // Shows how odd values are read: the unterminated "4711 gives 4711, a CR before the line break
  // is not part of 0042, and bytes that are not UTF-8 come back unchanged.
  std::string accessCode;           // as read before and after the writes
  // Without a value the device is not checked. Where COM1 is given twice, the last one counts:
  // ttyUSB0 and then ttyUSB7 gives ttyUSB7.
  std::optional<std::string> com1;  // the device of COM1, before and after the writes
  // The writes must carry this mode over to the file. The cases with 0640 tell that apart from
  // giving every file the 0600 of a new one.
  mode_t mode = 0600;
  bool symlinked = false;  // the settings file is a relative symlink to a file elsewhere
};

// GoogleTest finds this by argument type when it prints a parameter. Without it, it would dump the
// raw bytes of the struct.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

// Lines of random bytes, the same each run.
std::string randomLines() {
  // The standard fixes the output of this generator for a given seed. The case using it calls the
  // function once for the text before and once for the text after, and the two must be identical.
  std::mt19937 random(7);
  std::string bytes;
  for (int i = 0; i < 600; ++i) {
    // About one byte in twelve becomes a line break, so 600 bytes make some fifty short lines. The
    // rest can take any value, including quotes, brackets and zero.
    bytes += random() % 12 == 0 ? '\n' : char(random() % 256);
  }
  return bytes;
}

// Takes WithParamInterface and not TestWithParam, because the fixture already derives from
// ::testing::Test and a second such base would clash.
class HostileFileTest : public SettingsStoreTest,
                        public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFileTest, KeepsEveryByteButTheTwoValues) {
  const HostileCase& c = GetParam();
  // Relative to the folder holding the link: from config, one step up leads to the temporary home
  // and then into dotfiles.
  const std::string linkTarget = "../dotfiles/orven.conf";
  const std::string real = c.symlinked ? home() + "/dotfiles/orven.conf" : file();
  writeFile(real, c.before);
  // Sets the exact mode, whatever the umask left when the file was made.
  ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
  if (c.symlinked) {
    // True only when a folder was really made. It cannot exist yet here, since the settings were
    // written to dotfiles instead.
    ASSERT_TRUE(std::filesystem::create_directories(folder()));
    ASSERT_EQ(::symlink(linkTarget.c_str(), file().c_str()), 0);
  }
  // The same object is asked before and after the writes, so its answer must hold although the
  // file has been replaced in between.
  const LinuxPortNames ports(file());
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), c.accessCode);
  if (c.com1) {
    EXPECT_EQ(ports.devicePath(1), *c.com1);
  }

  // The second write works on the result of the first, and the expected text is that of both.
  // Without a [General] section, the first adds one at the top with Modbus_id, and the second puts
  // Modbus_com below it.
  ASSERT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_id", "7"));
  ASSERT_TRUE(store->writeText(kCurrentUser, kKey, "Modbus_com", "12"));

  EXPECT_EQ(test::fileContent(real), c.after);
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "7");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_com"), "12");
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Access_code"), c.accessCode);
  if (c.com1) {
    EXPECT_EQ(ports.devicePath(1), *c.com1);
  }
  EXPECT_EQ(modeOf(real), c.mode);
  if (c.symlinked) {
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    // The link must still hold the same relative text, not a resolved absolute path.
    EXPECT_EQ(std::filesystem::read_symlink(file()), linkTarget);
  }
  // No temporary file is left behind; the lock file stays beside the path the store was given.
  EXPECT_EQ(entries(folder()), (std::set<std::string>{"ORVEN_G7.conf", "ORVEN_G7.conf.lock"}));
  if (c.symlinked) {
    const std::filesystem::path realPath(real);
    // The folder of the real file holds that file alone, so neither a temporary file nor a second
    // lock file stays there.
    EXPECT_EQ(entries(realPath.parent_path()), std::set<std::string>{realPath.filename()});
  }
}

// An existing value changes in place, with its spacing and trailing comment kept: "Modbus_id=1 ;
// was 3" becomes "Modbus_id=7 ; was 3". Of duplicates the last is changed, as it is the one that
// counts. A missing key goes after the last key of [General], before blank lines or comments, with
// the line ending of the file. Without that section, a new one is put at the top, after a byte
// order mark if there is one.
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

// A settings file that is there but cannot be read: every read fails naming the file and the
// reason, nothing is written over it, and the COM port mapping names no device at all (the
// usual device names could be another device).
struct UnreadableCase {
  const char* name;
  // Puts the unreadable thing at the given path. It runs after the folder is made and before the
  // test gives up its file override.
  std::function<void(const std::string& file)> make;
  // Compared for equality with the failures of the read, the port lookup and the write alike, so
  // all three must use the same words.
  std::string reason;  // what the failure says
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.name;
}

class UnreadableFileTest : public SettingsStoreTest,
                           public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFileTest, IsAFailureNamingTheFileAndIsNeverReplaced) {
  const UnreadableCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::create_directories(folder()));
  c.make(file());
  struct stat before {};
  // lstat looks at the entry itself. stat would follow a link and fail on the symlink loop.
  ASSERT_EQ(::lstat(file().c_str(), &before), 0);
  const LinuxPortNames ports(file());
  // Placeholders that differ from the expected results, so a call that set nothing would be
  // noticed.
  std::string value = "not read";
  std::optional<StoreFailure> readFailure;
  std::string device = "not asked";
  std::optional<StoreFailure> portFailure;
  bool written = true;
  std::optional<StoreFailure> writeFailure;
  {
    const WithoutFileOverride unprivileged;
    value = store->readText(kCurrentUser, kKey, "Modbus_id");
    // Copied right after each call, because the write below uses the same store and replaces its
    // failure.
    readFailure = store->lastFailure();
    // Port 200 would by default be /dev/ttyUSB199, one less than its number. Two of the cases map
    // it to /dev/meter in the file, and that must not come back either.
    device = ports.devicePath(200);
    portFailure = ports.lastFailure();
    written = store->writeText(kCurrentUser, kKey, "Modbus_id", "4");
    writeFailure = store->lastFailure();
  }
  EXPECT_EQ(value, "");
  ASSERT_TRUE(readFailure);
  EXPECT_EQ(readFailure->place, file());
  EXPECT_EQ(readFailure->reason, c.reason);
  EXPECT_EQ(device, "") << "the usual name of COM200 is /dev/ttyUSB199";
  ASSERT_TRUE(portFailure);
  EXPECT_EQ(portFailure->place, file());
  EXPECT_EQ(portFailure->reason, c.reason);
  EXPECT_FALSE(written);
  ASSERT_TRUE(writeFailure);
  EXPECT_EQ(writeFailure->reason, c.reason);
  struct stat after {};
  ASSERT_EQ(::lstat(file().c_str(), &after), 0);
  // The same inode means the entry was not replaced, and the same size below that nothing was
  // added or cut off.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadableFileTest,
    ::testing::Values(
        UnreadableCase{"Folder",
                       [](const std::string& file) { std::filesystem::create_directory(file); },
                       "it is a folder"},
        // Opened to read, a FIFO would wait for a writer that never comes.
        UnreadableCase{"Fifo", [](const std::string& file) { ::mkfifo(file.c_str(), 0600); },
                       "it is no regular file"},
        UnreadableCase{"NoReadPermission",
                       [](const std::string& file) {
                         // The mapping is valid and mode 0200 would allow writing, so the only
                         // obstacle is that the file cannot be read.
                         test::writeFile(file, "[Ports]\nCOM200=/dev/meter\n");
                         ::chmod(file.c_str(), 0200);
                       },
                       "Permission denied"},
        UnreadableCase{"SymlinkLoop",
                       [](const std::string& file) { ::symlink(file.c_str(), file.c_str()); },
                       "Too many levels of symbolic links"},
        UnreadableCase{"LargerThanAMebibyte",
                       [](const std::string& file) {
                         // The 26 bytes of the mapping come on top of a full limit of line breaks.
                         // The content is well formed, so the size alone makes it fail.
                         test::writeFile(file, "[Ports]\nCOM200=/dev/meter\n" +
                                                   std::string(kSettingsFileLimit, '\n'));
                       },
                       "it is larger than 1 MiB"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });

TEST_F(SettingsStoreTest, AFileOfExactlyTheLimitIsRead) {
  const std::string head = "[General]\nModbus_id=3\n";
  // Filled up to the limit exactly: the head takes 22 bytes and line breaks the rest. With the
  // case above this fixes the border: the limit itself is still read, anything larger is not.
  writeFile(head + std::string(kSettingsFileLimit - head.size(), '\n'));
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), "3");
  EXPECT_FALSE(store->lastFailure());
}

// A write waits for the lock another program holds, and gives up after the time-out, saying
// so and changing nothing.
TEST_F(SettingsStoreTest, AWriteWaitsForTheLockAndGivesUpAfterItsTimeOut) {
  writeFile("[General]\nModbus_id=3\n");
  // Created here because no store has written yet. The folder exists already, made for the
  // settings file just above.
  const int held = ::open((file() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  // flock belongs to the open file, not to the process. The store opens the lock file anew and so
  // has to wait, although the holder is this same process.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // A short time-out of its own keeps the test quick, and the number reappears in the expected
  // message.
  FileSettingsStore impatient(folder(), std::chrono::milliseconds(50));
  EXPECT_FALSE(impatient.writeText(kCurrentUser, kKey, "Modbus_id", "9"));
  ASSERT_TRUE(impatient.lastFailure());
  EXPECT_EQ(impatient.lastFailure()->place, file());
  EXPECT_EQ(impatient.lastFailure()->reason,
            "another program held its lock (" + file() + ".lock) for longer than 50 ms");
  EXPECT_EQ(fileContent(), "[General]\nModbus_id=3\n");
  // Released, the same write goes through.
  ASSERT_EQ(::close(held), 0);
  EXPECT_TRUE(impatient.writeText(kCurrentUser, kKey, "Modbus_id", "9"));
  EXPECT_EQ(fileContent(), "[General]\nModbus_id=9\n");
}

// Two programs storing different values at once: each keeps the other's. Without the lock,
// one program's edit of the file it read would revert a value the other stored meanwhile.
TEST_F(SettingsStoreTest, TwoProgramsStoringAtOnceKeepEachOthersValues) {
  writeFile("[General]\nModbus_id=0\nModbus_com=0\n");
  constexpr int kWrites = 300;
  // The child and the parent each store their own value, counting up; after each of its own
  // writes a program reads back the other's value, which must never go down.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Runs in both processes and reports by number, since a failed check in the child would not
  // reach the parent's test result. 10 is a failed write, 11 a lost value of its own, 12 a value
  // of the other that went down; all fit in an exit status.
  const auto run = [&](std::string_view mine, std::string_view theirs) {
    FileSettingsStore writer(folder());
    int seen = 0;
    for (int i = 1; i <= kWrites; ++i) {
      if (!writer.writeText(kCurrentUser, kKey, mine, std::to_string(i))) {
        return 10;
      }
      // Nobody else writes this key, so anything but the number just stored means an edit based on
      // an older copy of the file.
      if (writer.readText(kCurrentUser, kKey, mine) != std::to_string(i)) {
        return 11;  // another write reverted this one
      }
      // Reads as 0 until the other program has stored something, which is also where seen starts.
      const int other = std::atoi(writer.readText(kCurrentUser, kKey, theirs).c_str());
      // An equal value is fine: the other program may not have written since the last look.
      if (other < seen) {
        return 12;
      }
      seen = other;
    }
    return 0;
  };
  // _exit ends the child without running destructors or the rest of the test program, so it
  // neither cleans up the fixture the parent still uses nor reports results twice.
  if (child == 0) {
    ::_exit(run("Modbus_com", "Modbus_id"));
  }
  const int parentResult = run("Modbus_id", "Modbus_com");
  int status = 0;
  // Waits until the child has finished, so the last two reads see the file after all 600 writes.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // False when a signal ended the child, in which case there is no exit status to look at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(parentResult, 0);
  // Both counters must stand at 300: whichever program wrote last has kept the final value of the
  // other.
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_id"), std::to_string(kWrites));
  EXPECT_EQ(store->readText(kCurrentUser, kKey, "Modbus_com"), std::to_string(kWrites));
}

}  // namespace
}  // namespace orven::platform::posix::test
