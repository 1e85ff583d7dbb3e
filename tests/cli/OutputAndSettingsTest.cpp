// What the tool does when what it writes or reads beside the meter fails: standard output that
// does not take the output, stored settings that cannot be read, a stored address that cannot
// be saved.

#include <cerrno>
#include <streambuf>

#include "CliFixture.h"

namespace orven::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Standard output on a full disk (or a closed pipe): every write fails with `error`.
class FailingBuffer final : public std::streambuf {
 public:
  explicit FailingBuffer(int error) : m_error(error) {}

 protected:
  int_type overflow(int_type) override {
    errno = m_error;
    return traits_type::eof();
  }
  std::streamsize xsputn(const char*, std::streamsize) override {
    errno = m_error;
    return 0;
  }

 private:
  int m_error;
};

struct OutputCase {
  const char* name;
  std::vector<std::string> args;
  std::string alsoSaid;  // besides the failure, on standard error
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

class OutputFailureTest : public CliTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputFailureTest, AFullDiskIsAnErrorNamingStandardOutput) {
  FailingBuffer full(ENOSPC);
  std::ostream failing(&full);
  cli.standardOutput = &failing;
  EXPECT_EQ(cli.run(GetParam().args), 1) << cli.err.str();
  EXPECT_THAT(
      cli.err.str(),
      HasSubstr("orven-m42-cli: cannot write to standard output: No space left on device\n"));
  EXPECT_THAT(cli.err.str(), HasSubstr(GetParam().alsoSaid));
}

TEST_P(OutputFailureTest, AClosedPipeEndsItQuietly) {
  FailingBuffer closed(EPIPE);
  std::ostream failing(&closed);
  cli.standardOutput = &failing;
  EXPECT_EQ(cli.run(GetParam().args), 1);
  EXPECT_THAT(cli.err.str(), Not(HasSubstr("standard output")));
}

INSTANTIATE_TEST_SUITE_P(
    Subcommands, OutputFailureTest,
    ::testing::Values(OutputCase{"ReadJson", {"read", "--port", "1", "--format", "json"}, ""},
                      OutputCase{"ReadTable", {"read", "--port", "1", "--format", "table"}, ""},
                      // The summary counts only the readings that were written.
                      OutputCase{"WatchCsv", {"watch", "--port", "1", "--count", "3"}, ""},
                      OutputCase{"WatchJsonLines",
                                 {"watch", "--port", "1", "--count", "3", "--format", "jsonl"},
                                 "0 readings written"},
                      OutputCase{"Write", {"write", "3", "100", "--port", "1"}, ""},
                      OutputCase{"Ports", {"ports"}, ""},
                      OutputCase{
                          "Scan", {"scan", "--port", "1", "--bauds", "9600", "--ids", "1"}, ""},
                      OutputCase{"Help", {"--help"}, ""}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return info.param.name; });

TEST_F(CliTest, StoredSettingsThatCannotBeReadAreADeviceErrorAndNothingIsOpened) {
  cli.settings.set("Software\\ORVEN_G7", "Modbus_com", "0");
  cli.settings.failReads("Permission denied");
  EXPECT_EQ(cli.run({"read"}), 1);
  EXPECT_EQ(cli.err.str(),
            "orven-m42-cli: the settings in fake.conf cannot be read: Permission denied\n");
  // The stored address is asked for as well.
  EXPECT_EQ(cli.run({"read", "--port", "/dev/ttyUSB0"}), 1);
  EXPECT_TRUE(cli.serial.opens().empty());
  // With port and address given, nothing stored is needed.
  EXPECT_EQ(cli.run({"read", "--port", "/dev/ttyUSB0", "--id", "1"}), 0) << cli.err.str();
}

// A COM port mapped in a file that cannot be read is not opened: the usual name of the port
// might be another device.
TEST_F(CliTest, AComPortWhoseMappingCannotBeReadIsNotOpened) {
  cli.ports.failReads("it is no regular file");
  EXPECT_EQ(cli.run({"read", "--port", "COM1", "--id", "1"}), 1);
  EXPECT_EQ(cli.err.str(),
            "orven-m42-cli: COM1 was not opened: the settings in fake.conf cannot be read: it is "
            "no regular file\n");
  EXPECT_TRUE(cli.serial.opens().empty());
  EXPECT_TRUE(cli.serial.writes().empty());
}

// The meter moved to its new address, but it could not be stored: the write is shown, the
// note says where the meter answers now, and the exit code says something failed.
TEST_F(CliTest, AnAddressThatCannotBeStoredAfterTheMeterMovedIsExitOne) {
  meter.address = 1;
  cli.settings.failWrites(true);
  EXPECT_EQ(cli.run({"write", "0", "7", "--port", "1"}), 1);
  EXPECT_EQ(cli.serial.writes().size(), 3U) << "read, write, read back at the new address";
  EXPECT_THAT(cli.out.str(), HasSubstr("after"));
  EXPECT_EQ(cli.err.str(),
            "orven-m42-cli: the meter answers at address 7 now, but that address was not stored "
            "for the next run: the settings in fake.conf could not be stored: Permission "
            "denied\n");
}

}  // namespace
}  // namespace orven::test
