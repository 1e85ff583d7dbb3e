// settings save, diff and apply on the command line: the file made whole or not at all, refused
// files with nothing on the wire, what is printed per meter and register, and the exit codes.
// The file's rules and the apply operation are the session's (tests/session/MeterSettingsTest).

#include <filesystem>
#include <fstream>

#include "cli/CliFixture.h"
#include "meter/RegisterMap.h"

namespace orven::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the settings commands against one scripted meter, with a settings file in a temporary
// folder that belongs to the test. A test calls save() to put the meter's present registers in the
// file, then changes either the registers or the file's text, so that diff and apply have a known
// difference to find. The outcome is checked in the printed text, the exit code, the file and the
// requests on the wire.
class SettingsCliTest : public CliTest {
 protected:
  SettingsCliTest() {
    std::filesystem::create_directories(folder);
    // Settings within their write limits, as a meter holds them.
    for (int reg = 0; reg < meter::kRegisterCount; ++reg) {
      // Register 5 gets 6, for example, unless its write limit is lower, in which case it gets the
      // limit.
      meter.registers[static_cast<std::size_t>(reg)] = static_cast<std::uint16_t>(
          std::min<int>(reg + 1, meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit));
    }
    meter.registers[0x0018] = 1000;
  }
  ~SettingsCliTest() override { std::filesystem::remove_all(folder); }

  std::vector<std::string> with(std::vector<std::string> args) {
    args.insert(args.end(), {"--port", "1"});
    return args;
  }

  // ASSERT_EQ needs a function returning void, and its failure returns from save() only: the
  // calling test runs on.
  void save() { ASSERT_EQ(cli.run(with({"settings", "save", file.string()})), 0) << cli.err.str(); }

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("orven-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Declared after folder, because members are initialised in that order and this one is built
  // from it.
  const std::filesystem::path file = folder / "meter.json";
};

TEST_F(SettingsCliTest, SaveWritesTheFileAndNeverOverAnExistingOneWithoutForce) {
  save();
  EXPECT_THAT(cli.out.str(), HasSubstr("saved 14 settings of the meter at address 1"));
  const auto json = nlohmann::json::parse(readFile(file));
  EXPECT_EQ(json["registers"].size(), 14u);

  { std::ofstream(file) << "keep me"; }
  EXPECT_EQ(cli.run(with({"settings", "save", file.string()})), 2);
  EXPECT_THAT(cli.err.str(), HasSubstr("exists; --force replaces it"));
  EXPECT_EQ(readFile(file), "keep me");
  // Nothing beside it either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  ASSERT_EQ(cli.run(with({"settings", "save", file.string(), "--force", "--include-calibration"})),
            0)
      << cli.err.str();
  // The 14 settings and three calibration registers.
  EXPECT_EQ(nlohmann::json::parse(readFile(file))["registers"].size(), 17u);
  EXPECT_EQ(cli.err.str(), "");

  // A value the meter holds above the write limit is kept, and said.
  meter.registers[0x0016] = 300;
  ASSERT_EQ(cli.run(with({"settings", "save", file.string(), "--force"})), 0) << cli.err.str();
  EXPECT_THAT(cli.err.str(), HasSubstr("0x0016 holds 300, above its write limit 255"));
}

TEST_F(SettingsCliTest, DiffListsWhatTheMeterHoldsOtherwiseWithUnits) {
  save();
  EXPECT_EQ(cli.run(with({"settings", "diff", file.string()})), 0) << cli.err.str();
  EXPECT_EQ(cli.out.str(), "");
  meter.registers[0x0018] = 750;
  EXPECT_EQ(cli.run(with({"settings", "diff", file.string()})), 5);
  const std::vector<std::string> out = lines(cli.out.str());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_THAT(out[0], HasSubstr("0x0018  meter 75mV75.0A"));
  EXPECT_THAT(out[0], HasSubstr("file 75mV100.0A"));
  // 0x06 is the Modbus function that writes one register; diff only reads.
  EXPECT_EQ(requestsOf(0x06), 0);
}

TEST_F(SettingsCliTest, ARefusedFileSendsNothing) {
  save();
  // Taken after save(), whose own requests are already counted.
  const std::size_t sentBefore = cli.serial.writes().size();
  std::string text = readFile(file);
  // The 11 characters are "raw": 1000, which only 0x0018 can match, the other registers holding
  // small numbers; 10001 is one above its limit. Were the text not found, replace would throw
  // rather than leave the file as it was.
  text.replace(text.find("\"raw\": 1000"), 11, "\"raw\": 10001");
  { std::ofstream(file) << text; }
  for (const char* command : {"diff", "apply"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(cli.run(with({"settings", command, file.string()})), 2);
    EXPECT_THAT(cli.err.str(), HasSubstr(file.string() + ":"));
    EXPECT_THAT(cli.err.str(), HasSubstr(": 0x0018: 10001 is above the write limit 10000"));
    EXPECT_THAT(cli.err.str(), HasSubstr("is refused; nothing was sent"));
  }
  EXPECT_EQ(cli.serial.writes().size(), sentBefore);
  EXPECT_EQ(cli.run(with({"settings", "apply", (folder / "none.json").string()})), 2);
  EXPECT_THAT(cli.err.str(), HasSubstr("cannot read"));
  EXPECT_EQ(cli.serial.writes().size(), sentBefore);
}

TEST_F(SettingsCliTest, ApplyReportsEachMeterAndRegisterAndPicksTheExitCode) {
  save();
  meter.registers[0x0018] = 750;
  // With 0x0018 this makes two of the 14 settings differ, hence 2 to write and 12 unchanged.
  meter.registers[0x000C] = 1;
  ASSERT_EQ(cli.run(with({"settings", "apply", file.string(), "--dry-run"})), 0) << cli.err.str();
  EXPECT_THAT(cli.out.str(), HasSubstr("0x0018  would write"));
  EXPECT_THAT(cli.out.str(), HasSubstr("2 would be written, 12 unchanged; nothing was sent"));
  EXPECT_EQ(requestsOf(0x06), 0);

  // Meter 2 does not answer; meters 1 and 3 are written all the same.
  meter.silentAddresses = {2};
  EXPECT_EQ(cli.run(with({"settings", "apply", file.string(), "--ids", "1-3"})), 3);
  const std::string out = cli.out.str();
  EXPECT_THAT(out, HasSubstr("  0x0018  written       75mV75.0A -> 75mV100.0A"));
  EXPECT_THAT(out, HasSubstr("meter 1: 2 written, 12 unchanged, all read back as in the file"));
  EXPECT_THAT(out, HasSubstr("meter 2: no answer; nothing was sent"));
  // The scripted meters share one set of registers, so what was written to meter 1 is already
  // there when meter 3 is read.
  EXPECT_THAT(out, HasSubstr("meter 3: 0 written, 14 unchanged"));
  EXPECT_THAT(cli.err.str(), HasSubstr("meter 2: no answer from the meter at address 2"));

  meter.silentAddresses.clear();
  // The run before wrote 1000 here, so the difference has to be made anew. ignoreWrites then
  // leaves 750 in place, which the read-back reveals, and the exit code is 4.
  meter.registers[0x0018] = 750;
  meter.ignoreWrites = true;
  EXPECT_EQ(cli.run(with({"settings", "apply", file.string()})), 4);
  EXPECT_THAT(cli.out.str(),
              HasSubstr("0x0018  contradicted  75mV75.0A -> 75mV100.0A, reads 75mV75.0A"));
  EXPECT_THAT(cli.out.str(), HasSubstr("meter 1: the read-back does not match the file"));
}

}  // namespace
}  // namespace orven::test
