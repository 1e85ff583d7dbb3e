// The list menu's "Save meter settings…" and "Load meter settings…" on the fake platform: the
// confirmation lists exactly the registers that differ, Cancel writes nothing, Write writes
// them with polling paused, and the read-back's summary.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "meter/RegisterMap.h"
#include "support/AppHarness.h"
#include "support/TextFiles.h"

namespace orven::app {
namespace {

using namespace std::chrono_literals;
using test::App;
using test::Bytes;
using ::testing::HasSubstr;

// Runs saving and loading of meter settings through the list's menu, against a scripted meter
// whose registers the tests set directly. The fixture connects and takes one reading; most load
// tests then save a file, change three registers on the meter and read again, so the file and the
// reading differ in known places. Dialog and confirmation answers are set before the menu item is
// chosen, because the flow uses them while it runs. Results are read from the fake window's
// recorded questions, warnings and informations, and from the bytes sent to the meter.
enum Item { kSaveSettings = 5, kLoadSettings = 6 };

class SettingsFileTest : public ::testing::Test {
 protected:
  SettingsFileTest() {
    std::filesystem::create_directories(folder);
    test::ScriptedMeter& meter = app.attachMeter();
    // Settings within their write limits, as a meter holds them.
    for (int reg = 0; reg < meter::kRegisterCount; ++reg) {
      // Register n holds n + 1 unless its write limit is lower, so neighbours differ and a
      // mixed-up register shows. 0x000C gets 13 and 0x0016 gets 23, the values the load tests
      // expect to be written back.
      meter.registers[static_cast<std::size_t>(reg)] = static_cast<std::uint16_t>(
          std::min<int>(reg + 1, meter::kRegisters[static_cast<std::size_t>(reg)].writeLimit));
    }
    meter.registers[0x0018] = 1000;
    app.connect();
    read();
  }
  ~SettingsFileTest() override {
    // With an error code, remove_all reports a file system failure there and does not throw out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // The request needs time on the fake clock for its reply; without the advance the app would
  // still hold the previous reading.
  void read() {
    app.readData();
    app.advance(100ms);
  }
  void choose(Item item, const std::filesystem::path& path) {
    app.window().answerSettingsDialog(path.string());
    app.list().rightClickOutsideRows();
    app.list().chooseMenuItem(item);
  }
  std::vector<Bytes> writeRequests() const {
    std::vector<Bytes> writes;
    for (const Bytes& w : app.writes()) {
      // Keeps Modbus "write single register" frames: address, function 0x06, two bytes each of
      // register, value and CRC make 8. The size is tested first, so w[1] exists.
      if (w.size() == 8 && w[1] == 0x06) {
        writes.push_back(w);
      }
    }
    return writes;
  }
  // Saved from the meter as it is, then three settings changed on the meter by hand.
  void saveAndChangeThree() {
    choose(kSaveSettings, file);
    // A failed ASSERT leaves only this helper; the calling test still runs on.
    ASSERT_TRUE(std::filesystem::exists(file));
    app.meter().registers[0x000C] = 1500;
    app.meter().registers[0x0016] = 100;
    app.meter().registers[0x0018] = 750;
    // The app compares the file with its own reading, so the changed registers must be read before
    // a load.
    read();
  }

  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("orven-settings-menu-" +
       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  // Built from folder, so it must stay declared after it.
  const std::filesystem::path file = folder / "meter.json";
  App app;
};

TEST_F(SettingsFileTest, SaveWritesTheSettingsOfTheReadingShown) {
  choose(kSaveSettings, file);
  ASSERT_EQ(app.window().settingsDialogs().size(), 1u);
  EXPECT_EQ(app.window().settingsDialogs()[0].title, "Save meter settings");
  const auto json = nlohmann::json::parse(test::readFile(file));
  // The file holds 14 registers, fewer than the meter has; the load tests' counts add up to the
  // same 14, as in 3 written and 11 unchanged.
  EXPECT_EQ(json["registers"].size(), 14u);
  EXPECT_EQ(json["source"]["address"], 1);
  EXPECT_TRUE(writeRequests().empty());
  EXPECT_TRUE(app.window().warnings().empty());

  // Past the limit of 255 for this register, so the second save must warn and name the register
  // and its value.
  app.meter().registers[0x0016] = 300;
  read();
  choose(kSaveSettings, file);
  ASSERT_EQ(app.window().warnings().size(), 1u);
  EXPECT_THAT(app.window().warnings()[0].text, HasSubstr("0x0016 holds 300, above 255"));
}

// The texts show meter value, then file value: 0x0018 goes from 750 (75.0A) to 1000 (100.0A),
// 0x000C from 1500 (15.00V) to 13 (0.13V), 0x0016 from 100 (1.00A) to 23 (0.23A).
TEST_F(SettingsFileTest, TheConfirmationListsExactlyTheDifferingRegistersAndCancelWritesNothing) {
  saveAndChangeThree();
  app.window().answerConfirmation(false);
  choose(kLoadSettings, file);
  ASSERT_EQ(app.window().questions().size(), 1u);
  const fake::FakeWindow::Question& question = app.window().questions()[0];
  EXPECT_EQ(question.title, "Load meter settings");
  EXPECT_EQ(question.confirm, "Write");
  // In the order they would be written: the current range first.
  EXPECT_EQ(test::lines(question.text),
            (std::vector<std::string>{
                "Write these 3 settings to the meter at address 1?", "",
                "0x0018  75mV75.0A \u2192 75mV100.0A  0018H Electric current Range(75mV "
                "0.0~1000.0A)",
                "0x000C  15.00V \u2192 0.13V  000CH Highest Voltage alert 0.0~6553.5V",
                "0x0016  1.00A \u2192 0.23A  0016H While  Electric current >Set(0~655.35A) "
                "Automatically turn on the LCD background light"}));
  // Gives a write that was merely delayed the time to appear before its absence is checked.
  app.advance(1s);
  EXPECT_TRUE(writeRequests().empty());
  EXPECT_TRUE(app.window().informations().empty());
}

TEST_F(SettingsFileTest, WriteSendsTheChangesWithPollingPausedAndSaysWhatTheReadBackVerified) {
  saveAndChangeThree();
  app.check("自动读取选择框").click();
  ASSERT_TRUE(app.pollingTimer().isRunning());
  app.window().answerConfirmation(true);
  choose(kLoadSettings, file);
  EXPECT_FALSE(app.pollingTimer().isRunning());
  // Checked before the clock is advanced: the three writes have gone out by the time the menu call
  // returns, and only the read-back needs the second that follows.
  EXPECT_EQ(writeRequests(),
            (std::vector<Bytes>{test::writeRequest(1, 0x18, 1000), test::writeRequest(1, 0x0C, 13),
                                test::writeRequest(1, 0x16, 23)}));
  app.advance(1s);
  EXPECT_TRUE(app.pollingTimer().isRunning());
  ASSERT_EQ(app.window().informations().size(), 1u) << app.window().warnings().size();
  EXPECT_THAT(app.window().informations()[0].text,
              HasSubstr("Read back from the meter at address 1: 3 written and verified, 11 "
                        "unchanged; the meter holds the settings of " +
                        file.string()));
  EXPECT_EQ(app.data(0x18), "01000");
}

TEST_F(SettingsFileTest, AReadBackThatDisagreesIsWarnedOf) {
  saveAndChangeThree();
  // The meter keeps 750, 1500 and 100, so the read-back verifies none of the three, while the 11
  // registers that already matched still count as unchanged.
  app.meter().ignoreWrites = true;
  app.window().answerConfirmation(true);
  choose(kLoadSettings, file);
  app.advance(1s);
  ASSERT_EQ(app.window().warnings().size(), 1u);
  EXPECT_THAT(app.window().warnings()[0].text,
              HasSubstr("0 written and verified, 11 unchanged; these do not hold"));
  EXPECT_THAT(app.window().warnings()[0].text, HasSubstr("0x0018 reads 75mV75.0A, not 75mV100.0A"));
}

// The version stands on the third line of the text written here, which is the line the warning has
// to name. The refusal comes before any confirmation, so no answer is prepared.
TEST_F(SettingsFileTest, ARefusedFileIsWarnedOfWithItsLinesAndNothingIsAsked) {
  { std::ofstream(file) << "{\n  \"format\": \"orven-m42-settings\",\n  \"version\": 7\n}\n"; }
  choose(kLoadSettings, file);
  ASSERT_EQ(app.window().warnings().size(), 1u);
  EXPECT_THAT(app.window().warnings()[0].text, HasSubstr("is refused; nothing was written"));
  EXPECT_THAT(app.window().warnings()[0].text, HasSubstr("line 3: format version 7 is not known"));
  EXPECT_TRUE(app.window().questions().empty());
  EXPECT_TRUE(writeRequests().empty());
}

}  // namespace
}  // namespace orven::app
