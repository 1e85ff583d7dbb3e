// The registry settings store, on a scratch key under HKEY_CURRENT_USER\Software.

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/RegistryStore.h"
#include "platform/win32/Text.h"

namespace orven::test::win32 {
namespace {

using platform::win32::RegistryStore;
using platform::win32::widen;

constexpr int kCurrentUser = 3;

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep tests and parallel runs apart: process 4120 running
    // RootNumbers uses Software\OrvenM42Tests\RootNumbers-4120.
    m_key = std::string("Software\\OrvenM42Tests\\") + test->name() + "-" +
            std::to_string(GetCurrentProcessId());
    // Clears what an interrupted run with the same process id may have left. The result is
    // ignored, since the key is normally absent.
    RegDeleteTreeW(HKEY_CURRENT_USER, widen(m_key).c_str());
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, widen(m_key).c_str()); }

  // Stores a value of any type directly, bypassing the store.
  void setRaw(const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    // Opens the key if it exists, so one test can store several values. A failed ASSERT leaves
    // only this helper; the test body goes on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, widen(m_key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueExW(key, widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size),
        ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The registry takes the size in bytes: L"7" with its terminator is (1 + 1) * 2 = 4, and L"25"
  // without one is also 4.
  void setString(const char* name, DWORD type, const std::wstring& text, bool terminated = true) {
    setRaw(name, type, text.c_str(),
           static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t)));
  }

  RegistryStore m_store;
  std::string m_key;
};

TEST_F(Registry, MissingKeyOrValueReadsEmpty) {
  EXPECT_EQ(m_store.readText(kCurrentUser, m_key, "Modbus_id"), "");
  // Creates the key, so the second read meets a missing value where the first met a missing key.
  setString("Other", REG_SZ, L"1");
  EXPECT_EQ(m_store.readText(kCurrentUser, m_key, "Modbus_id"), "");
}

TEST_F(Registry, StringValuesReadAsStored) {
  setString("Modbus_com", REG_SZ, L"7");
  setString("Unit", REG_SZ, L"\u00B10.5\u2103");
  setString("Unterminated", REG_SZ, L"25", false);
  EXPECT_EQ(m_store.readText(kCurrentUser, m_key, "Modbus_com"), "7");
  EXPECT_EQ(m_store.readText(kCurrentUser, m_key, "Unit"), "±0.5℃");
  EXPECT_EQ(m_store.readText(kCurrentUser, m_key, "Unterminated"), "25");
}

TEST_F(Registry, OtherTypesReadEmpty) {
  const DWORD number = 3;
  setRaw("Modbus_id", REG_DWORD, &number, sizeof(number));
  // These two bytes are also the UTF-16 text "3", so only the value's type tells the store to
  // return nothing.
  setRaw("Binary", REG_BINARY, "3\0", 2);
  EXPECT_EQ(m_store.readText(kCurrentUser, m_key, "Modbus_id"), "");
  EXPECT_EQ(m_store.readText(kCurrentUser, m_key, "Binary"), "");
}

TEST_F(Registry, ExpandableStringsAreExpanded) {
  SetEnvironmentVariableW(L"ORVEN_TEST_PORT", L"5");
  // The trailing x shows that the text around the variable survives the expansion.
  setString("Modbus_com", REG_EXPAND_SZ, L"%ORVEN_TEST_PORT%x");
  EXPECT_EQ(m_store.readText(kCurrentUser, m_key, "Modbus_com"), "5x");
}

TEST_F(Registry, FirstWriteCreatesTheKeysAndStoresATerminatedString) {
  // Lies below the scratch key, neither of which exists yet, so the write has to create both
  // levels and TearDown removes them together.
  const std::string nested = m_key + "\\ORVEN_G7";
  ASSERT_TRUE(m_store.writeText(kCurrentUser, nested, "Modbus_id", "-1"));
  EXPECT_EQ(m_store.readText(kCurrentUser, nested, "Modbus_id"), "-1");
  ASSERT_TRUE(m_store.writeText(kCurrentUser, nested, "Modbus_id", "12"));
  EXPECT_EQ(m_store.readText(kCurrentUser, nested, "Modbus_id"), "12");

  // Reads past the store, since its own readText cannot show the type and size that were written.
  wchar_t data[8] = {};
  DWORD type = 0;
  DWORD size = sizeof(data);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, widen(nested).c_str(), L"Modbus_id",
                         RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 3 * sizeof(wchar_t));  // "12" and the terminating zero
}

TEST_F(Registry, RootNumbers) {
  EXPECT_EQ(RegistryStore::rootKey(1), HKEY_CLASSES_ROOT);
  EXPECT_EQ(RegistryStore::rootKey(2), HKEY_CURRENT_CONFIG);
  EXPECT_EQ(RegistryStore::rootKey(3), HKEY_CURRENT_USER);
  EXPECT_EQ(RegistryStore::rootKey(4), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegistryStore::rootKey(5), HKEY_USERS);
  // Numbers just outside 1 to 5, on either side, fall back to the current user.
  EXPECT_EQ(RegistryStore::rootKey(0), HKEY_CURRENT_USER);
  EXPECT_EQ(RegistryStore::rootKey(6), HKEY_CURRENT_USER);
  // An unknown root really is the current user's hive.
  ASSERT_TRUE(m_store.writeText(99, m_key, "Modbus_id", "4"));
  // Written under root 99 and read under root 3, the value is found only if both lead to the same
  // hive.
  EXPECT_EQ(m_store.readText(kCurrentUser, m_key, "Modbus_id"), "4");
}

}  // namespace
}  // namespace orven::test::win32
