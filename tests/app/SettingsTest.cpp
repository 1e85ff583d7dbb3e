// The remembered selections: how stored texts select list entries, and what is saved when.

#include "session/Selections.h"

#include <gtest/gtest.h>

#include "support/AppHarness.h"
#include "support/CaseName.h"

namespace orven::app {
namespace {

using namespace std::chrono_literals;
using test::App;

// Checks the remembered selections in both directions on a fake platform. A value path is split
// into key and value name, stored texts decide which combo entries are selected, and a successful
// connect writes the selected indices back. The stored text is an index counted from 0, while the
// port list shows numbers counted from 1, so a stored 7 appears as 8.
TEST(SettingsTest, ValuePathIsCutAtTheLastBackslash) {
  EXPECT_EQ(session::splitValuePath("Software\\ORVEN_G7\\Modbus_id").keyPath, "Software\\ORVEN_G7");
  EXPECT_EQ(session::splitValuePath("Software\\ORVEN_G7\\Modbus_id").valueName, "Modbus_id");
  EXPECT_EQ(session::splitValuePath("Modbus_id").keyPath, "");
  EXPECT_EQ(session::splitValuePath("Modbus_id").valueName, "Modbus_id");
  EXPECT_EQ(session::splitValuePath("键\\值").keyPath, "键");
}

struct Restore {
  const char* stored;  // nullptr: no value
  const char* shown;
  int index;
  int deviceIndex;  // the device list has 50 entries, the port list 20
};

class RestoreTest : public ::testing::TestWithParam<Restore> {};

TEST_P(RestoreTest, StoredTextSelectsTheEntry) {
  const Restore& r = GetParam();
  App app([&](fake::FakePlatform& f) {
    // Both lists get the same text, so one row shows how their different lengths treat it. A null
    // row leaves the store empty.
    if (r.stored != nullptr) {
      f.settings.set("Software\\ORVEN_G7", "Modbus_com", r.stored);
      f.settings.set("Software\\ORVEN_G7", "Modbus_id", r.stored);
    }
  });
  EXPECT_EQ(app.combo("串口号").text(), r.shown);
  EXPECT_EQ(app.combo("串口号").selectedIndex(), r.index);
  EXPECT_EQ(app.combo("设备ID").selectedIndex(), r.deviceIndex);
}

INSTANTIATE_TEST_SUITE_P(Texts, RestoreTest,
                         ::testing::Values(Restore{nullptr, "1", 0, 0}, Restore{"7", "8", 7, 7},
                                           Restore{"25", "20", 19, 25}, Restore{"99", "20", 19, 49},
                                           Restore{"-1", "", -1, -1}, Restore{"-7", "", -1, -1},
                                           Restore{" 3", "4", 3, 3}, Restore{"3x", "4", 3, 3},
                                           Restore{"abc", "1", 0, 0},
                                           Restore{"\xEF\xBC\x93", "4", 3, 3}),  // full-width 3
                         [](const auto& p) {
                           return p.param.stored == nullptr
                                      ? std::string("NothingStored")
                                      : "Stored" + test::caseName(p.param.stored);
                         });

TEST(SettingsTest, SuccessfulConnectSavesBothIndices) {
  App app;
  app.combo("设备ID").userSelect(11);
  app.combo("串口号").userSelect(2);
  app.connect();
  EXPECT_EQ(app.fake.settings.get("Software\\ORVEN_G7", "Modbus_id"), "11");
  EXPECT_EQ(app.fake.settings.get("Software\\ORVEN_G7", "Modbus_com"), "2");
}

TEST(SettingsTest, ChangingSelectionsOrAFailedConnectWritesNothing) {
  App app;
  app.combo("设备ID").userSelect(4);
  app.serial().refuseOpen(true);
  app.connect();
  // One count at the end covers both the selection change and the refused open.
  EXPECT_EQ(app.fake.settings.writeCount(), 0);
}

TEST(SettingsTest, NoPortSelectionOpensComOneAndSavesMinusOne) {
  App app([](fake::FakePlatform& f) { f.settings.set("Software\\ORVEN_G7", "Modbus_com", "-1"); });
  // Index -1 opens COM1 but is saved unchanged, so the fallback does not turn into a stored choice
  // of entry 0.
  app.connect();
  ASSERT_EQ(app.serial().opens().size(), 1U);
  EXPECT_EQ(app.serial().opens()[0].path, "COM1");
  EXPECT_EQ(app.fake.settings.get("Software\\ORVEN_G7", "Modbus_com"), "-1");
}

TEST(SettingsTest, AFailedSaveIsShownInTheToolTipUntilTheNextSaveWrites) {
  App app;
  app.fake.settings.failWrites(true);
  app.connect();
  EXPECT_FALSE(app.fake.settings.get("Software\\ORVEN_G7", "Modbus_id").has_value());
  EXPECT_EQ(app.indicator().toolTip(),
            "the settings in fake.conf could not be stored: Permission denied");
  app.connect();  // DisConnect
  EXPECT_EQ(app.indicator().toolTip(),
            "the settings in fake.conf could not be stored: Permission denied");
  app.fake.settings.failWrites(false);
  app.connect();
  EXPECT_EQ(app.fake.settings.get("Software\\ORVEN_G7", "Modbus_id"), "0");
  EXPECT_EQ(app.indicator().toolTip(), "");
}

// The meter's address register written: the device selection follows, and a failed save of it
// is said too.
TEST(SettingsTest, AFailedSaveOfTheNewAddressIsShownInTheToolTip) {
  App app;
  app.attachMeter();
  app.connect();
  app.readData();
  app.advance(100ms);
  app.fake.settings.failWrites(true);
  app.list().beginEdit(0);
  app.list().endEditConfirm("9", fake::EditEnd::clickRow(1));
  EXPECT_EQ(app.combo("设备ID").text(), "9");
  EXPECT_EQ(app.indicator().toolTip(),
            "the settings in fake.conf could not be stored: Permission denied");
}

// A settings store that is there but cannot be read: the window starts with no stored
// selection, says why in the indicator's tooltip, and the first entries are selected.
TEST(SettingsTest, AnUnreadableStoreIsShownInTheToolTipAndNoSelectionIsRestored) {
  App app([](fake::FakePlatform& f) {
    f.settings.set("Software\\ORVEN_G7", "Modbus_com", "5");
    f.settings.failReads("it is larger than 1 MiB");
  });
  EXPECT_EQ(app.combo("串口号").selectedIndex(), 0);
  EXPECT_EQ(app.indicator().toolTip(),
            "the settings in fake.conf cannot be read: it is larger than 1 MiB; no stored "
            "selection is used");
}

// A port mapping that cannot be read opens nothing, rather than the device the usual names
// would give, and the tooltip says why.
TEST(SettingsTest, AnUnreadablePortMappingOpensNothing) {
  App app;
  app.fake.ports.failReads("Permission denied");
  app.connect();
  EXPECT_TRUE(app.serial().opens().empty());
  EXPECT_EQ(app.indicator().toolTip(),
            "COM1 was not opened: the settings in fake.conf cannot be read: Permission denied");
}

}  // namespace
}  // namespace orven::app
