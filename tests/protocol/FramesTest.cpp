// The request frames and text commands. Frame vectors: those the meter's documentation lists, and
// for the cases it gives only the address byte of (a text without a number, "300"), the full
// frames recomputed with an independent bit-wise Python CRC-16/MODBUS.

#include "protocol/Frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Crc.h"

namespace orven::protocol {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes toBytes(std::span<const std::uint8_t> span) {
  return Bytes(span.begin(), span.end());
}

enum class Request { ReadAll, WriteRegister };

struct FrameCase {
  const char* name;
  std::string deviceId;
  Request request;
  int row;
  int value;
  Bytes expected;
};

const FrameCase kFrameCases[] = {
    {"read-all, address 1",
     "1",
     Request::ReadAll,
     0,
     0,
     {0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x15}},
    {"read-all, address 2",
     "2",
     Request::ReadAll,
     0,
     0,
     {0x02, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x26}},
    {"read-all, address 50",
     "50",
     Request::ReadAll,
     0,
     0,
     {0x32, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC1, 0xD6}},
    {"write row 0 value 2",
     "1",
     Request::WriteRegister,
     0,
     2,
     {0x01, 0x06, 0x00, 0x00, 0x00, 0x02, 0x08, 0x0B}},
    {"write row 3 value 1234",
     "1",
     Request::WriteRegister,
     3,
     1234,
     {0x01, 0x06, 0x00, 0x03, 0x04, 0xD2, 0xFB, 0x57}},
    {"write row 41 value 65535",
     "1",
     Request::WriteRegister,
     41,
     65535,
     {0x01, 0x06, 0x00, 0x29, 0xFF, 0xFF, 0x59, 0xB2}},
    // A device-ID text without a number gives address 0x00.
    {"read-all, text without number",
     "abc",
     Request::ReadAll,
     0,
     0,
     {0x00, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC5, 0xC4}},
    {"read-all, empty text",
     "",
     Request::ReadAll,
     0,
     0,
     {0x00, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC5, 0xC4}},
    {"write, text without number",
     "ID",
     Request::WriteRegister,
     0,
     0,
     {0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x88, 0x1B}},
    // 300 gives its low eight bits, 0x2C.
    {"read-all, address text 300",
     "300",
     Request::ReadAll,
     0,
     0,
     {0x2C, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC2, 0x68}},
    {"write, address text 300",
     "300",
     Request::WriteRegister,
     5,
     300,
     {0x2C, 0x06, 0x00, 0x05, 0x01, 0x2C, 0x9F, 0xFB}},
    // The device-ID text goes through the text-to-integer rule: full-width digits, blanks.
    {"read-all, full-width 50",
     "５０",
     Request::ReadAll,
     0,
     0,
     {0x32, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC1, 0xD6}},
    {"read-all, \" 2x\"",
     " 2x",
     Request::ReadAll,
     0,
     0,
     {0x02, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x26}},
};

TEST(FrameBuilder, Vectors) {
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(c.name);
    FrameBuilder builder([&] { return c.deviceId; });
    if (c.request == Request::ReadAll) {
      builder.buildReadAllRequest();
    } else {
      builder.buildWriteRegisterRequest(c.row, c.value);
    }
    const Bytes frame = toBytes(builder.outgoingFrame());
    EXPECT_EQ(frame, c.expected);
    // The checksum input is positions 1 to 6 of the frame, and its CRC sits low byte first.
    ASSERT_EQ(frame.size(), 8U);
    EXPECT_EQ(toBytes(builder.checksumInput()), Bytes(frame.begin(), frame.begin() + 6));
    const std::int32_t crc = crc16Modbus(builder.checksumInput());
    EXPECT_EQ(frame[6], crc % 256);
    EXPECT_EQ(frame[7], crc / 256);
  }
}

TEST(FrameBuilder, EmptyUntilTheFirstBuildAndAfterRelease) {
  FrameBuilder builder([] { return std::string("1"); });
  EXPECT_TRUE(builder.outgoingFrame().empty());
  EXPECT_TRUE(builder.checksumInput().empty());
  builder.buildReadAllRequest();
  EXPECT_EQ(builder.outgoingFrame().size(), 8U);
  builder.release();
  EXPECT_TRUE(builder.outgoingFrame().empty());
  EXPECT_TRUE(builder.checksumInput().empty());
}

TEST(FrameBuilder, ReadAllAfterWriteLeavesNothingOfTheWrite) {
  std::string deviceId = "7";
  FrameBuilder builder([&] { return deviceId; });
  builder.buildWriteRegisterRequest(41, 65535);
  ASSERT_EQ(toBytes(builder.outgoingFrame()),
            (Bytes{0x07, 0x06, 0x00, 0x29, 0xFF, 0xFF, 0x59, 0xD4}));
  deviceId = "1";
  builder.buildReadAllRequest();
  EXPECT_EQ(toBytes(builder.outgoingFrame()),
            (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x15}));
  EXPECT_EQ(toBytes(builder.checksumInput()), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A}));
}

TEST(FrameBuilder, WriteAfterReadAllLeavesNothingOfTheRead) {
  FrameBuilder builder([] { return std::string("1"); });
  builder.buildReadAllRequest();
  builder.buildWriteRegisterRequest(0, 2);
  EXPECT_EQ(toBytes(builder.outgoingFrame()),
            (Bytes{0x01, 0x06, 0x00, 0x00, 0x00, 0x02, 0x08, 0x0B}));
}

TEST(FrameBuilder, ReadsTheDeviceIdAfreshEachTime) {
  std::string deviceId = "1";
  int reads = 0;
  FrameBuilder builder([&] {
    ++reads;
    return deviceId;
  });
  builder.buildReadAllRequest();
  EXPECT_EQ(reads, 2);  // once for the frame, once for the checksum input
  EXPECT_EQ(builder.outgoingFrame()[0], 0x01);
  deviceId = "2";
  builder.buildReadAllRequest();
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(builder.outgoingFrame()[0], 0x02);
  builder.buildWriteRegisterRequest(0, 0);
  EXPECT_EQ(reads, 5);  // the write-register request reads it once
  EXPECT_EQ(builder.outgoingFrame()[0], 0x02);
}

TEST(FrameBuilder, ReadAllTakesTheChecksumInputAddressFromTheSecondRead) {
  // The builder reads the box text twice; were it to change in between, the frame would carry the
  // first address and the checksum of the second. Pinned here so the double read stays visible.
  int reads = 0;
  FrameBuilder builder([&] { return std::string(++reads == 1 ? "1" : "2"); });
  builder.buildReadAllRequest();
  EXPECT_EQ(toBytes(builder.outgoingFrame()),
            (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x26}));
  EXPECT_EQ(toBytes(builder.checksumInput()), (Bytes{0x02, 0x03, 0x00, 0x00, 0x00, 0x2A}));
}

TEST(FrameBuilder, WithoutCallbackTheAddressIsZero) {
  FrameBuilder builder(nullptr);
  builder.buildReadAllRequest();
  EXPECT_EQ(toBytes(builder.outgoingFrame()),
            (Bytes{0x00, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC5, 0xC4}));
}

TEST(DeviceAddressOf, LowEightBitsOfTheTextToIntegerValue) {
  struct Case {
    const char* text;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"1", 1},     {"50", 50}, {"", 0},   {"abc", 0},   {"300", 0x2C}, {"256", 0},
      {"-1", 0xFF}, {" 7", 7},  {"５", 5}, {"12.9", 12}, {"1Min", 1},   {"4294967297", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(deviceAddressOf(c.text), c.expected);
  }
}

TEST(ModeSwitchCommand, ExactlyXtxl) {
  EXPECT_EQ(toBytes(modeSwitchCommand()), (Bytes{0x58, 0x54, 0x58, 0x4C}));
}

}  // namespace
}  // namespace orven::protocol
