// The contract of platform::SerialDevice (platform/SerialDevice.h), one clause per test, run
// against each platform's device. A platform's test folder gives, in SerialDeviceHarness.h, the
// list SerialDeviceHarnesses of harness types: each makes a device and a peer that plays the
// meter on the other end of its line (a pseudo-terminal on Linux, a pseudo-terminal pair behind
// COM1 and COM2 under wine), and runs the device's event loop.
//
// A harness has: skipReason() (empty when it can run), isValid(), device(), path() (what open()
// takes) and sameDevicePaths() (every name of that device), missingPath(), refusedSettings()
// with refusedReason() and busyReason() (the platform's words), secondOpenSkipReason(),
// send()/receive() for the peer, runUntil()/runFor() for the event loop, insideAHandler(),
// inputWaits() (bytes sent have reached the device, undelivered, while no event is handled),
// inputTaken() (from inside a handler: the device has read them, and they wait undelivered),
// holdPeer()/releasePeer() (the peer reads nothing meanwhile), dropPeer() (the peer vanishes),
// reopen() (the device comes back at its path and is opened again), spareDevice() (the path of
// another free device, where the platform can make one), cpuSeconds() and, for the check that
// a failed device does not spin, kIdleFor and kCpuShare.
// Platform-specific clauses (line settings read back, denied opens, each platform's failure
// texts) stay in the platforms' own files.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SerialDeviceHarness.h"
#include "platform/SerialDevice.h"
#include "session/SerialChannel.h"

namespace orven::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Cause = platform::OpenFailure::Cause;
using std::chrono::milliseconds;

constexpr milliseconds kWriteTimeout{2000};
constexpr milliseconds kLongWait{10'000};
// How long to watch for an event that must not come.
constexpr milliseconds kQuiet{100};

// Every byte value, several times over.
Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  }
  return bytes;
}

template <typename Harness>
class SerialDeviceContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = h.skipReason(); !why.empty()) {
      GTEST_SKIP() << why;
    }
    ASSERT_TRUE(h.isValid());
    device().onBytesReceived([this](std::span<const std::uint8_t> bytes) {
      deliveredOnThisThread = deliveredOnThisThread && std::this_thread::get_id() == thread;
      received.insert(received.end(), bytes.begin(), bytes.end());
    });
  }
  platform::SerialDevice& device() { return h.device(); }
  bool open() { return device().open(h.path(), {}); }
  bool receivedCount(std::size_t count) {
    return h.runUntil([&] { return received.size() >= count; }, kLongWait);
  }

  Harness h;
  Bytes received;
  std::thread::id thread = std::this_thread::get_id();
  bool deliveredOnThisThread = true;
};

TYPED_TEST_SUITE(SerialDeviceContract, SerialDeviceHarnesses);

TYPED_TEST(SerialDeviceContract, CarriesBytesBothWaysInOrderOnTheUserInterfaceThread) {
  ASSERT_TRUE(this->device().open(this->h.path(), platform::LineSettings{.baudRate = 19200}));
  EXPECT_TRUE(this->device().isOpen());
  const Bytes frame = pattern(300);
  EXPECT_TRUE(this->device().write(frame, kWriteTimeout));
  EXPECT_EQ(this->h.receive(frame.size()), frame);
  EXPECT_TRUE(this->device().write(Bytes{}, kWriteTimeout));
  // Every byte value, in order, whatever the chunks.
  const Bytes sent = pattern(4096);
  for (std::size_t at = 0; at < sent.size(); at += 512) {
    ASSERT_TRUE(this->h.send(
        Bytes(sent.begin() + std::ptrdiff_t(at), sent.begin() + std::ptrdiff_t(at + 512))));
  }
  ASSERT_TRUE(this->receivedCount(sent.size())) << this->received.size() << " bytes";
  EXPECT_EQ(this->received, sent);
  EXPECT_TRUE(this->deliveredOnThisThread);
}

TYPED_TEST(SerialDeviceContract, AWriteReachesThePeerWholeThroughAFullBuffer) {
  ASSERT_TRUE(this->open());
  // Far more than a line buffers: the write must wait for room, more than once.
  const Bytes sent = pattern(256 * 1024);
  Bytes got;
  std::thread peer([&] { got = this->h.receive(sent.size()); });
  EXPECT_TRUE(this->device().write(sent, kLongWait));
  peer.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
}

TYPED_TEST(SerialDeviceContract, AWriteThePeerDoesNotTakeTimesOutAndLeavesTheDeviceOpen) {
  ASSERT_TRUE(this->open());
  ASSERT_TRUE(this->h.holdPeer());
  EXPECT_FALSE(this->device().write(Bytes(256 * 1024, 0x55), milliseconds(100)));
  EXPECT_TRUE(this->device().isOpen());
  this->h.releasePeer();
}

TYPED_TEST(SerialDeviceContract, ASecondOpenIsBusyUntilTheFirstCloses) {
  if (const std::string why = this->h.secondOpenSkipReason(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ASSERT_TRUE(this->open());
  auto second = this->h.makeDevice();
  for (const std::string& path : this->h.sameDevicePaths()) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(second->open(path, {}));
    EXPECT_FALSE(second->isOpen());
    EXPECT_EQ(second->lastOpenFailure().cause, Cause::Busy);
    EXPECT_EQ(second->lastOpenFailure().reason, this->h.busyReason());
  }
  this->device().close();
  EXPECT_TRUE(second->open(this->h.path(), {}));
  EXPECT_EQ(second->lastOpenFailure().cause, Cause::Unknown);
}

// A failed open leaves nothing open and nothing locked, and the next open that succeeds leaves
// no failure behind.
TYPED_TEST(SerialDeviceContract, AMissingDeviceOrARefusedSettingFailsTheOpenAndSaysWhy) {
  const struct {
    const char* name;
    std::string path;
    platform::LineSettings settings;
    Cause cause;
    std::string reason;
  } cases[] = {
      {"missing", this->h.missingPath(), {}, Cause::Missing, "no such device"},
      {"refused", this->h.path(), this->h.refusedSettings(), Cause::Refused,
       this->h.refusedReason()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(this->device().open(c.path, c.settings));
    EXPECT_FALSE(this->device().isOpen());
    EXPECT_EQ(this->device().lastOpenFailure().cause, c.cause);
    EXPECT_EQ(this->device().lastOpenFailure().reason, c.reason);
    EXPECT_FALSE(this->device().write(Bytes{1}, kWriteTimeout));
    ASSERT_TRUE(this->open());
    EXPECT_EQ(this->device().lastOpenFailure().cause, Cause::Unknown);
    EXPECT_TRUE(this->device().lastOpenFailure().reason.empty());
    this->device().close();
  }
}

TYPED_TEST(SerialDeviceContract, ClosingDropsUndeliveredBytesAndEndsWriting) {
  ASSERT_TRUE(this->open());
  ASSERT_TRUE(this->h.send(pattern(50)));
  ASSERT_TRUE(this->h.inputWaits());
  this->device().close();
  this->h.runFor(kQuiet);
  EXPECT_TRUE(this->received.empty());
  EXPECT_FALSE(this->device().isOpen());
  EXPECT_FALSE(this->device().write(Bytes{1, 2}, kWriteTimeout));
  EXPECT_TRUE(this->h.receive(1, milliseconds(50)).empty());
}

TYPED_TEST(SerialDeviceContract, BothPurgesDropInputWaitingAtTheDeviceAndReceivingGoesOn) {
  ASSERT_TRUE(this->open());
  for (const bool both : {true, false}) {
    SCOPED_TRACE(both ? "purge" : "purgeInput");
    this->received.clear();
    ASSERT_TRUE(this->h.send(Bytes{'o', 'l', 'd'}));
    ASSERT_TRUE(this->h.inputWaits());
    both ? this->device().purge() : this->device().purgeInput();
    ASSERT_TRUE(this->device().isOpen());
    // Control characters and both ends of the byte range pass as data.
    const Bytes next{1, 2, 3, 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF};
    ASSERT_TRUE(this->h.send(next));
    ASSERT_TRUE(this->receivedCount(next.size()));
    EXPECT_EQ(this->received, next);
  }
}

// A reply the peer sends in one piece is handed over in one piece: the device does not wake the
// handler once a byte.
TYPED_TEST(SerialDeviceContract, AReplyWaitingAtTheDeviceComesInOneChunk) {
  ASSERT_TRUE(this->open());
  std::vector<std::size_t> chunks;
  this->device().onBytesReceived([&](std::span<const std::uint8_t> bytes) {
    chunks.push_back(bytes.size());
    this->received.insert(this->received.end(), bytes.begin(), bytes.end());
  });
  const Bytes reply = pattern(89);
  ASSERT_TRUE(this->h.send(reply));
  ASSERT_TRUE(this->h.inputWaits());
  ASSERT_TRUE(this->receivedCount(reply.size()));
  EXPECT_EQ(this->received, reply);
  EXPECT_EQ(chunks, std::vector<std::size_t>{reply.size()});
}

// While bytes trickle in, the device waits a little for more, and takes them in the same
// wake-up: none is lost or held back for a byte that does not come, whether they come at about
// the line's rate (a few within one character time: the line runs at 1200 baud, a byte about
// every 2 ms) or one at a time, each only once the one before has been delivered.
TYPED_TEST(SerialDeviceContract, ATrickleOfBytesIsDeliveredWholeAndInOrder) {
  ASSERT_TRUE(this->device().open(this->h.path(), platform::LineSettings{.baudRate = 1200}));
  const Bytes trickle = pattern(60);
  bool sent = true;
  std::thread peer([&] {
    for (const std::uint8_t byte : trickle) {
      sent = this->h.send(Bytes{byte}) && sent;
      std::this_thread::sleep_for(milliseconds(2));
    }
  });
  const bool all = this->receivedCount(trickle.size());
  peer.join();
  ASSERT_TRUE(sent);
  ASSERT_TRUE(all) << this->received.size() << " bytes";
  EXPECT_EQ(this->received, trickle);

  this->received.clear();
  const Bytes oneByOne{0x01, 0x03, 0x54, 0x00, 0xFF};
  for (std::size_t i = 0; i < oneByOne.size(); ++i) {
    ASSERT_TRUE(this->h.send(Bytes{oneByOne[i]}));
    ASSERT_TRUE(this->receivedCount(i + 1)) << "byte " << i << " held back";
  }
  EXPECT_EQ(this->received, oneByOne);
}

// Bytes the device read while a handler ran wait for it to return; either purge and close()
// drop them.
TYPED_TEST(SerialDeviceContract, BytesTakenDuringAHandlerAreDroppedByEitherPurgeAndByClose) {
  ASSERT_TRUE(this->open());
  for (const char* dropper : {"purge", "purgeInput", "close"}) {
    SCOPED_TRACE(dropper);
    this->received.clear();
    this->h.insideAHandler([&] {
      ASSERT_TRUE(this->h.send(Bytes{'o', 'l', 'd'}));
      ASSERT_TRUE(this->h.inputTaken());
      EXPECT_TRUE(this->received.empty()) << "delivered inside a handler";
      if (std::string(dropper) == "purge") {
        this->device().purge();
      } else if (std::string(dropper) == "purgeInput") {
        this->device().purgeInput();
      } else {
        this->device().close();
        ASSERT_TRUE(this->open());
      }
    });
    ASSERT_TRUE(this->h.send(Bytes{'n', 'e', 'w'}));
    ASSERT_TRUE(this->receivedCount(3));
    EXPECT_EQ(this->received, (Bytes{'n', 'e', 'w'}));
  }
}

// The peer reads nothing until the end, and a backlog fills its side of the line: what is
// written after it stays on the way, where an output purge reaches it, as bytes still going
// out on a real line do. purge() drops some of it; purgeInput() leaves it all to go out.
TYPED_TEST(SerialDeviceContract, PurgeDropsOutputOnTheWayAndPurgeInputLeavesIt) {
  ASSERT_TRUE(this->open());
  const Bytes backlog(8192, 'B');
  for (const bool both : {true, false}) {
    SCOPED_TRACE(both ? "purge" : "purgeInput");
    ASSERT_TRUE(this->h.holdPeer());
    ASSERT_TRUE(this->device().write(backlog, kWriteTimeout));
    ASSERT_TRUE(this->device().write(Bytes{'o', 'u', 't'}, kWriteTimeout));
    both ? this->device().purge() : this->device().purgeInput();
    ASSERT_TRUE(this->device().write(Bytes{'!'}, kWriteTimeout));
    this->h.releasePeer();
    Bytes out = this->h.receiveThrough('!');
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '!');
    out.pop_back();
    if (both) {
      EXPECT_LT(out.size(), backlog.size());
      EXPECT_EQ(std::count(out.begin(), out.end(), 'B'), std::ptrdiff_t(out.size()));
    } else {
      Bytes all = backlog;
      all.insert(all.end(), {'o', 'u', 't'});
      EXPECT_TRUE(out == all) << out.size() << " bytes";
    }
  }
}

// Every port number names the device under test.
class TheDevice final : public platform::PortNames {
 public:
  explicit TheDevice(std::string path) : m_path(std::move(path)) {}
  std::string devicePath(int) const override { return m_path; }

 private:
  std::string m_path;
};

// The serial channel over the real device: the password command and the read-all request back
// to back behind a backlog the peer does not read yet; no send may discard what an earlier one
// sent.
TYPED_TEST(SerialDeviceContract, CommandsSentBackToBackThroughTheChannelReachThePeerWhole) {
  const TheDevice ports(this->h.path());
  session::SerialChannel channel(this->device(), ports);
  ASSERT_TRUE(channel.open());
  const Bytes backlog = pattern(8192);
  const Bytes password{'p', 'w', 'd', '=', '0', '0', '0', '0'};
  const Bytes readAll{0x01, 0x03, 0x00, 0x00, 0x00, 0x2A, 0xC4, 0x15};
  ASSERT_TRUE(this->h.holdPeer());
  Bytes all;
  for (const Bytes* sent : {&backlog, &password, &readAll}) {
    ASSERT_TRUE(channel.send(*sent));
    all.insert(all.end(), sent->begin(), sent->end());
  }
  this->h.releasePeer();
  EXPECT_EQ(this->h.receive(all.size()), all);
}

// Bytes that arrive while a handler runs, or while write() blocks, are delivered after it.
TYPED_TEST(SerialDeviceContract, BytesArrivingDuringAHandlerOrAWriteComeAfterIt) {
  ASSERT_TRUE(this->open());
  ASSERT_TRUE(this->h.send(Bytes{'a'}));
  ASSERT_TRUE(this->h.inputWaits());
  EXPECT_TRUE(this->device().write(Bytes{'q'}, kWriteTimeout));
  EXPECT_TRUE(this->received.empty()) << "delivered inside write()";
  ASSERT_TRUE(this->receivedCount(1));
  EXPECT_EQ(this->received, (Bytes{'a'}));

  this->h.insideAHandler([&] {
    ASSERT_TRUE(this->h.send(Bytes{'b'}));
    ASSERT_TRUE(this->h.inputTaken());
    EXPECT_TRUE(this->device().write(Bytes{'r'}, kWriteTimeout));
    EXPECT_EQ(this->received, (Bytes{'a'})) << "delivered inside a handler";
  });
  ASSERT_TRUE(this->receivedCount(2));
  EXPECT_EQ(this->received, (Bytes{'a', 'b'}));
  EXPECT_EQ(this->h.receive(2), (Bytes{'q', 'r'}));
}

// A write inside a handler finds the peer gone: the device closes at once, the failed event
// comes after the handler, unless the handler closes or reopens the device first.
TYPED_TEST(SerialDeviceContract, AWriteToAVanishedPeerFailsTheDeviceAfterTheHandler) {
  for (const char* then : {"nothing", "close", "reopen"}) {
    SCOPED_TRACE(then);
    const std::optional<std::string> spare = this->h.spareDevice();
    if (!spare) {
      GTEST_SKIP() << "the platform's peer can vanish once a run (the last case)";
    }
    int failures = 0;
    this->device().onFailed([&] { ++failures; });
    ASSERT_TRUE(this->open());
    bool handled = false;
    this->h.insideAHandler([&] {
      handled = true;
      this->h.dropPeer();
      EXPECT_FALSE(this->device().write(Bytes{1, 2, 3}, kWriteTimeout));
      EXPECT_FALSE(this->device().isOpen());
      EXPECT_EQ(failures, 0) << "raised inside a handler";
      if (std::string(then) == "close") {
        this->device().close();
      } else if (std::string(then) == "reopen") {
        EXPECT_TRUE(this->device().open(*spare, {}));
      }
    });
    const int expected = std::string(then) == "nothing" ? 1 : 0;
    if (expected > 0) {
      EXPECT_TRUE(this->h.runUntil([&] { return failures > 0; }, kLongWait));
    }
    this->h.runFor(kQuiet);
    EXPECT_TRUE(handled);
    EXPECT_EQ(failures, expected);
    EXPECT_EQ(this->device().isOpen(), std::string(then) == "reopen");
    this->device().close();
    this->device().onFailed({});
    this->h.renewPeer();
  }
}

// Last: on a pair made by a script the peer vanishes once a run.
// The device fails once, closed by then; an idle event loop stays idle (a device left open on
// its error would keep it busy, a fault check, not a speed target); writing fails; the device
// opens again at the same path once it is back; closing is no failure.
TYPED_TEST(SerialDeviceContract, AVanishedPeerFailsTheDeviceOnceWithoutSpinningAndItReopensLater) {
  int failures = 0;
  this->device().onFailed([&] {
    EXPECT_FALSE(this->device().isOpen());
    ++failures;
  });
  ASSERT_TRUE(this->open());
  this->h.dropPeer();
  ASSERT_TRUE(this->h.runUntil([&] { return failures > 0; }, kLongWait));
  EXPECT_FALSE(this->device().isOpen());
  const auto wallBefore = std::chrono::steady_clock::now();
  const double cpuBefore = this->h.cpuSeconds();
  this->h.runFor(TypeParam::kIdleFor);
  const double cpu = this->h.cpuSeconds() - cpuBefore;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  EXPECT_LT(cpu, TypeParam::kCpuShare * wall) << cpu << " s of CPU in " << wall << " s";
  EXPECT_EQ(failures, 1);
  EXPECT_FALSE(this->device().write(Bytes{1}, kWriteTimeout));

  // The device comes back behind the same name.
  ASSERT_TRUE(this->h.reopen());
  ASSERT_TRUE(this->h.send(Bytes{7, 8}));
  ASSERT_TRUE(this->receivedCount(2));
  EXPECT_EQ(this->received, (Bytes{7, 8}));
  EXPECT_TRUE(this->device().write(Bytes{9}, kWriteTimeout));
  EXPECT_EQ(this->h.receive(1), Bytes{9});
  this->device().close();
  this->h.runFor(kQuiet);
  EXPECT_EQ(failures, 1);  // closing is no failure
}

}  // namespace
}  // namespace orven::test
