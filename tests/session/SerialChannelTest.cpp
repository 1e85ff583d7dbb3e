// The serial channel over a scripted device: its settings, open and close, the input purge
// before every write, the blocking send and its result, one event per received byte, and a
// device that fails.

#include "session/SerialChannel.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/MainWindowLayout.h"
#include "fake/FakeControls.h"
#include "fake/FakeStores.h"

namespace orven::session {
namespace {

using namespace std::chrono_literals;

// Device and channel run on one virtual clock, so bytes arrive only when the loop is advanced or
// the device injects them. The channel looks up ports when it opens, which is why a test may set
// device paths after the fixture is built.
class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest() {
    channel.onByteReceived([this](std::uint8_t b) {
      received.push_back(b);
      // Closes the channel from inside its own byte handler once the count reaches 0. A count of 0
      // leaves it open, so after one such close later bytes are only recorded.
      if (closeAfter > 0 && --closeAfter == 0) {
        channel.close();
      }
    });
  }

  fake::FakeEventLoop loop;
  fake::FakeSerialDevice device{loop, app::layout::kSerialPort};
  fake::FakePortNames ports;
  SerialChannel channel{device, ports};
  std::vector<std::uint8_t> received;
  int closeAfter = 0;
};

TEST_F(ChannelTest, PortAndBaudBelowTheirMinimumAreOpenedAsMinimum) {
  // Port numbers stop at 1 and baud rates at 0: -5 becomes COM1 and -1 becomes 0. No case closes
  // the port, so each later open also relies on the channel closing the one before.
  const struct {
    int port, baud, openedPort, openedBaud;
  } cases[] = {{3, 19200, 3, 19200}, {0, 9600, 1, 9600}, {-5, -1, 1, 0}, {20, 0, 20, 0}};
  for (const auto& c : cases) {
    channel.setPortNumber(c.port);
    channel.setBaudRate(c.baud);
    ASSERT_TRUE(channel.open());
    EXPECT_EQ(device.opens().back().path, "COM" + std::to_string(c.openedPort));
    EXPECT_EQ(device.opens().back().settings.baudRate, c.openedBaud);
  }
}

TEST_F(ChannelTest, OpensTheNamedDeviceWithEightNOneAndRts) {
  ports.setDevicePath(3, "/dev/ttyUSB2");
  channel.setPortNumber(3);
  channel.setBaudRate(19200);
  ASSERT_TRUE(channel.open());
  ASSERT_EQ(device.opens().size(), 1U);
  const platform::LineSettings& s = device.opens()[0].settings;
  EXPECT_EQ(device.opens()[0].path, "/dev/ttyUSB2");
  EXPECT_EQ(s.baudRate, 19200);
  EXPECT_EQ(s.dataBits, 8);
  EXPECT_EQ(s.stopBits, 1);
  EXPECT_EQ(s.parity, platform::Parity::None);
  EXPECT_EQ(s.flowControl, platform::FlowControl::None);
  EXPECT_TRUE(s.rts);
  // Opening itself purges at least once, so tests that count purges must take their baseline after
  // the open.
  EXPECT_GE(device.purgeCount(), 1);
}

TEST_F(ChannelTest, OpeningAnOpenPortClosesItFirst) {
  ASSERT_TRUE(channel.open());
  ASSERT_TRUE(channel.open());  // the fake throws if opened while open
  EXPECT_EQ(device.opens().size(), 2U);
}

TEST_F(ChannelTest, APortThatNamesNoDeviceIsNotOpened) {
  // An empty path means that the port has no device. The open then fails before the device is
  // asked, unlike a refused open, where the device itself says no.
  ports.setDevicePath(2, "");
  channel.setPortNumber(2);
  EXPECT_FALSE(channel.open());
  EXPECT_FALSE(channel.isOpen());
  EXPECT_TRUE(device.opens().empty());
}

TEST_F(ChannelTest, AFailedOpenLeavesNothingOpen) {
  device.refuseOpen(true);
  EXPECT_FALSE(channel.open());
  EXPECT_FALSE(channel.isOpen());
  // After a failed open a send must report failure and must not reach the device.
  EXPECT_FALSE(channel.send(std::vector<std::uint8_t>{1}));
  EXPECT_TRUE(device.writes().empty());
}

TEST_F(ChannelTest, SendPurgesTheInputOnlyThenWritesWithATimeOutPerByte) {
  ASSERT_TRUE(channel.open());
  const int purgesAfterOpen = device.purgeCount();
  // Starts at -1 so that a write callback that never ran cannot pass for a count. The count is
  // taken inside the write, which proves the purge came first; a check after the send would not
  // show the order.
  int inputPurgesAtWrite = -1;
  device.onWrite(
      [&](std::span<const std::uint8_t>) { inputPurgesAtWrite = device.inputPurgeCount(); });
  const std::vector<std::uint8_t> frame{1, 3, 0, 0, 0, 42, 0xC4, 0x15};
  EXPECT_TRUE(channel.send(frame));
  EXPECT_EQ(inputPurgesAtWrite, 1);
  // An output purge would throw away what an earlier send left for the peer to read.
  EXPECT_EQ(device.purgeCount(), purgesAfterOpen);
  ASSERT_EQ(device.writes().size(), 1U);
  EXPECT_EQ(device.writes()[0], frame);
  // The time-out covers the whole write: this frame of 8 bytes gets 9000 ms.
  EXPECT_EQ(device.writeTimeouts()[0], 9000ms);
}

TEST_F(ChannelTest, StaleInputIsDroppedByTheSend) {
  ASSERT_TRUE(channel.open());
  // The bytes are due now, but the loop has not run since, so no handler has seen them. The later
  // advance would deliver them if the send had left them in the input.
  device.injectAt(loop.now(), {0xAA, 0xBB});                // arrived, not yet handled
  EXPECT_TRUE(channel.send(std::vector<std::uint8_t>{1}));  // purges before writing
  loop.advance(10ms);
  EXPECT_TRUE(received.empty());
}

TEST_F(ChannelTest, SendResults) {
  EXPECT_FALSE(channel.send(std::vector<std::uint8_t>{1, 2}));  // closed
  ASSERT_TRUE(channel.open());
  // Empty data counts as success on an open channel and causes no device write.
  EXPECT_TRUE(channel.send({}));  // empty data: nothing to write
  EXPECT_TRUE(device.writes().empty());
  device.failWrites(true);
  EXPECT_FALSE(channel.send(std::vector<std::uint8_t>{1, 2}));
  device.failWrites(false);
  // Writes work again at this point, so the failure that follows comes from the lost device alone.
  device.vanish();
  EXPECT_FALSE(channel.send(std::vector<std::uint8_t>{1, 2}));
}

TEST_F(ChannelTest, EveryByteIsOneEventInArrivalOrder) {
  ASSERT_TRUE(channel.open());
  device.inject({1, 2, 3});
  device.inject({4});
  EXPECT_EQ(received, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(ChannelTest, CloseDropsBytesNotYetDelivered) {
  ASSERT_TRUE(channel.open());
  // The second byte brings the count to 0 and closes the port, so bytes 3 and 4 of the same chunk
  // must be discarded although they had already arrived.
  closeAfter = 2;  // a handler closes the port in the middle of a chunk
  device.inject({1, 2, 3, 4});
  EXPECT_EQ(received, (std::vector<std::uint8_t>{1, 2}));

  ASSERT_TRUE(channel.open());
  // Here the byte is still 5 ms away when the port closes. Advancing past its time shows that it
  // is not delivered late.
  device.injectAt(loop.now() + 5ms, {9});
  channel.close();
  loop.advance(10ms);
  EXPECT_EQ(received, (std::vector<std::uint8_t>{1, 2}));
}

TEST_F(ChannelTest, ADeviceFailureIsPassedOnAndAClosedTargetOpensAgain) {
  int failures = 0;
  channel.onDeviceFailed([&] { ++failures; });
  ports.setDevicePath(2, "/dev/ttyUSB1");
  channel.setPortNumber(2);
  channel.setBaudRate(4800);
  // The target is a snapshot of path and baud rate. It can be opened again later without going
  // back to the port names.
  const PortTarget target = channel.target();
  ASSERT_TRUE(channel.open(target));
  channel.close();
  EXPECT_EQ(failures, 0);  // closed by the channel: no failure

  ASSERT_TRUE(channel.open(target));
  // A lost device is reported once and leaves the channel closed, so the same target can be opened
  // again without a close.
  device.vanish();
  EXPECT_EQ(failures, 1);
  EXPECT_FALSE(channel.isOpen());
  ports.setDevicePath(2, "/dev/ttyUSB7");
  ASSERT_TRUE(channel.open(target));  // the target keeps the path it was taken with
  EXPECT_EQ(device.opens().back().path, "/dev/ttyUSB1");
  EXPECT_EQ(device.opens().back().settings.baudRate, 4800);
}

}  // namespace
}  // namespace orven::session
