// The USB column of `orven-m42-cli ports`: what is known of the adapter, in a fixed order, with
// "-" where nothing is.
#include <gtest/gtest.h>

#include <string>

#include "cli/Output.h"

namespace orven::test {
namespace {

// Checks the text that cli::portTable puts under the USB heading for a single port. Each case
// pairs adapter details with the exact text expected; the test fills in the path, renders the
// table and compares the row from the heading's offset onwards.
struct UsbCase {
  const char* name;
  platform::SerialPortInfo info;
  std::string column;
};

class UsbColumnTest : public ::testing::TestWithParam<UsbCase> {};

TEST_P(UsbColumnTest, ListsWhatIsKnownOfTheAdapter) {
  platform::SerialPortInfo info = GetParam().info;
  info.path = "/dev/ttyUSB0";
  const std::string table = cli::portTable({cli::ListedPort{1, info}});
  const std::size_t headerEnd = table.find('\n');
  ASSERT_NE(headerEnd, std::string::npos) << table;
  const std::size_t column = table.find("USB");
  // The path in the row contains "USB" too, so a match past the first newline would mean the
  // header lacks the heading.
  ASSERT_LT(column, headerEnd) << table;
  const std::string row = table.substr(headerEnd + 1);
  // Comparing up to the newline makes trailing text or a second row fail; NothingKnown must leave
  // exactly "-" and the newline.
  EXPECT_EQ(row.substr(column), GetParam().column + "\n") << table;
}

// All five arguments are strings, so swapped ones still compile: names come first, then vendor id
// before product id, as in "[1a86:7523]".
platform::SerialPortInfo usb(std::string vendor, std::string product, std::string vendorId,
                             std::string productId, std::string serialNumber) {
  platform::SerialPortInfo info;
  info.vendor = std::move(vendor);
  info.product = std::move(product);
  info.vendorId = std::move(vendorId);
  info.productId = std::move(productId);
  info.serialNumber = std::move(serialNumber);
  return info;
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, UsbColumnTest,
    ::testing::Values(
        UsbCase{"NothingKnown", {}, "-"},
        UsbCase{"Everything", usb("FTDI", "FT232R USB UART", "0403", "6001", "A10K3XQ"),
                "FTDI FT232R USB UART [0403:6001], serial A10K3XQ"},
        UsbCase{"ProductOnly", usb("", "USB-Serial Controller", "", "", ""),
                "USB-Serial Controller"},
        UsbCase{"IdsOnly", usb("", "", "1a86", "7523", ""), "[1a86:7523]"},
        UsbCase{"SerialOnly", usb("", "", "", "", "0001"), "serial 0001"},
        UsbCase{"IdsAndSerial", usb("", "", "067b", "2303", "0001"), "[067b:2303], serial 0001"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orven::test
