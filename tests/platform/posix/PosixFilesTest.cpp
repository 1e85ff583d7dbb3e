// The files a user names on POSIX, in temporary folders: a saved file replaced whole without
// following a name someone planted, the modes new files get, logs on devices and FIFOs, and a
// log line the disk does not take whole taken back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <csignal>

#include "PosixTestSupport.h"
#include "platform/posix/PosixFiles.h"

namespace orven::platform::posix::test {
namespace {

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }
  std::string path(const std::string& name) const { return m_folder.path() + "/" + name; }
  static mode_t modeOf(const std::string& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  PosixFiles files;
  TempFolder m_folder;
};

// Sets the umask until the end of the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(m_old); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t m_old;
};

TEST_F(PosixFilesTest, AReplacedFileNeverFollowsAPlantedName) {
  ASSERT_TRUE(writeFile(path("victim.txt"), "keep me\n"));
  // Where an earlier version wrote its temporary file, and the names a guess would try.
  for (const std::string planted :
       {"reading.csv.part", ".reading.csv.XXXXXX", ".reading.csv.tmp"}) {
    ASSERT_EQ(::symlink(path("victim.txt").c_str(), path(planted).c_str()), 0);
  }
  EXPECT_EQ(files.replaceWhole(path("reading.csv"), "time,a\n1,2\n"), "");
  EXPECT_EQ(fileContent(path("victim.txt")), "keep me\n");
  EXPECT_EQ(fileContent(path("reading.csv")), "time,a\n1,2\n");
  // Nothing left beside them but what was there.
  EXPECT_EQ(entries(m_folder.path()),
            (std::set<std::string>{"victim.txt", "reading.csv", "reading.csv.part",
                                   ".reading.csv.XXXXXX", ".reading.csv.tmp"}));
}

TEST_F(PosixFilesTest, ANewFileTakesTheUmaskAndAnOldOneKeepsItsMode) {
  {
    const ScopedUmask mask(027);
    ASSERT_EQ(files.replaceWhole(path("new.csv"), "a\n"), "");
  }
  EXPECT_EQ(modeOf(path("new.csv")), 0640U);
  ASSERT_EQ(::chmod(path("new.csv").c_str(), 0604), 0);
  ASSERT_EQ(files.replaceWhole(path("new.csv"), "b\n"), "");
  EXPECT_EQ(modeOf(path("new.csv")), 0604U);
  EXPECT_EQ(fileContent(path("new.csv")), "b\n");
}

TEST_F(PosixFilesTest, ALogIsCreatedAsAnEditorWouldCreateIt) {
  {
    // Even with nothing masked, a log is no file for everyone to write.
    const ScopedUmask mask(0);
    const AppendOpened opened = files.openForAppend(path("log.csv"), 10);
    ASSERT_TRUE(opened.file) << opened.error;
    EXPECT_FALSE(opened.stream);
    EXPECT_EQ(opened.size, 0U);
  }
  EXPECT_EQ(modeOf(path("log.csv")), 0644U);
  const ScopedUmask mask(077);
  ASSERT_TRUE(files.openForAppend(path("private.csv"), 10).file);
  EXPECT_EQ(modeOf(path("private.csv")), 0600U);
}

TEST_F(PosixFilesTest, OfALogOnlyItsHeadAndLastByteAreRead) {
  // One line of 8 MiB, as a file written by something else might be.
  ASSERT_TRUE(writeFile(path("big.csv"), std::string(8 << 20, 'x')));
  const AppendOpened opened = files.openForAppend(path("big.csv"), 44);
  ASSERT_TRUE(opened.file) << opened.error;
  EXPECT_EQ(opened.size, std::uint64_t{8} << 20);
  EXPECT_EQ(opened.head, std::string(44, 'x'));
  EXPECT_FALSE(opened.endsWithLineBreak);
  // Fewer bytes than asked for when the file is short.
  ASSERT_TRUE(writeFile(path("short.csv"), "a,b\n"));
  const AppendOpened shortOne = files.openForAppend(path("short.csv"), 44);
  EXPECT_EQ(shortOne.head, "a,b\n");
  EXPECT_TRUE(shortOne.endsWithLineBreak);
}

TEST_F(PosixFilesTest, ACharacterDeviceOrAFifoIsWrittenAsAStream) {
  const AppendOpened null = files.openForAppend("/dev/null", 44);
  ASSERT_TRUE(null.file) << null.error;
  EXPECT_TRUE(null.stream);
  EXPECT_EQ(null.file->append("time,a\n"), "");
  EXPECT_EQ(null.file->sync(), "");

  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const int reader = ::open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const AppendOpened fifo = files.openForAppend(path("fifo"), 44);
  ASSERT_TRUE(fifo.file) << fifo.error;
  EXPECT_TRUE(fifo.stream);
  EXPECT_EQ(fifo.file->append("time,a\n"), "");
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "time,a\n");
  ::close(reader);

  // A folder is neither.
  EXPECT_FALSE(files.openForAppend(m_folder.path(), 44).file);
}

// A full disk, played by a file size limit: the line that does not fit is taken back whole, so
// the file ends with its last complete line and a later run appends after it.
TEST_F(PosixFilesTest, ALineTheDiskDoesNotTakeWholeIsTakenBack) {
  const std::string header = "time,0x0003 [V]\n";
  ASSERT_TRUE(writeFile(path("log.csv"), header));
  const AppendOpened opened = files.openForAppend(path("log.csv"), header.size() + 1);
  ASSERT_TRUE(opened.file) << opened.error;
  std::string reason;
  // The limit and its signal hold for a whole process: a child process takes them, and
  // reports what it saw.
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{header.size() + 10, header.size() + 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string failed = opened.file->append("2026-12-22T14:00:00.020+01:00,12\n");
    ::write(result[1], failed.data(), failed.size());
    ::_exit(0);
  }
  ::close(result[1]);
  char buffer[256] = {};
  const ssize_t got = ::read(result[0], buffer, sizeof buffer - 1);
  ::close(result[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  reason.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(reason, "File too large");
  EXPECT_EQ(fileContent(path("log.csv")), header);
  // With room again, the next line follows the last whole one.
  EXPECT_EQ(opened.file->append("2026-12-22T14:00:01.020+01:00,12\n"), "");
  EXPECT_EQ(fileContent(path("log.csv")), header + "2026-12-22T14:00:01.020+01:00,12\n");
}

}  // namespace
}  // namespace orven::platform::posix::test
