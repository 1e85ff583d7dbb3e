// The poll() loop on pipes made by the tests, and the stop signals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/PollLoop.h"

namespace orven::platform::posix::test {
namespace {

using std::chrono::milliseconds;

// Far enough that a test that reaches it has failed.
constexpr milliseconds kLongWait{10'000};

class Pipe {
 public:
  Pipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      m_read = ends[0];
      m_write = ends[1];
    }
  }
  ~Pipe() {
    closeEnd(m_read);
    closeEnd(m_write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool isValid() const { return m_read >= 0 && m_write >= 0; }
  int readEnd() const { return m_read; }
  bool put() {
    const char byte = 1;
    return ::write(m_write, &byte, 1) == 1;
  }
  void take() {
    char byte = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_read, &byte, 1);
  }
  // Puts the read end of `other` in place of this one's, under this one's descriptor number.
  bool replaceReadEndWith(const Pipe& other) { return ::dup2(other.m_read, m_read) == m_read; }

 private:
  static void closeEnd(int& fd) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  int m_read = -1;
  int m_write = -1;
};

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

TEST(PollLoopTest, WaitsForTheDeadlineAsleep) {
  PollLoop loop;
  Pipe quiet;
  ASSERT_TRUE(quiet.isValid());
  int events = 0;
  loop.watch(quiet.readEnd(), [&](short) { ++events; });
  const milliseconds deadline = loop.now() + milliseconds(200);
  const auto wallBefore = std::chrono::steady_clock::now();
  const double cpuBefore = threadCpuSeconds();
  EXPECT_FALSE(loop.runUntil([] { return false; }, deadline));
  const double cpu = threadCpuSeconds() - cpuBefore;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  EXPECT_GE(loop.now(), deadline);
  EXPECT_EQ(events, 0);
  // No busy polling and no periodic wake-ups: the thread sleeps in poll().
  EXPECT_LT(cpu, 0.2 * wall);
}

// A wait shorter than a millisecond (the frame silence at 115200 baud) never ends before its
// time, asleep each time, and a descriptor that becomes readable meanwhile is still handled.
TEST(PollLoopTest, WaitsLessThanAMillisecondAsleep) {
  PollLoop loop;
  Pipe line;
  ASSERT_TRUE(line.isValid());
  int events = 0;
  loop.watch(line.readEnd(), [&](short) {
    line.take();
    ++events;
  });
  constexpr std::chrono::microseconds kWait(300);
  const auto wallBefore = std::chrono::steady_clock::now();
  const double cpuBefore = threadCpuSeconds();
  for (int i = 0; i < 200; ++i) {
    const std::chrono::microseconds start = loop.nowMicroseconds();
    EXPECT_FALSE(loop.runFor([] { return false; }, kWait));
    ASSERT_GE(loop.nowMicroseconds() - start, kWait);
  }
  const double cpu = threadCpuSeconds() - cpuBefore;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  EXPECT_LT(cpu, 0.5 * wall);
  ASSERT_TRUE(line.put());
  EXPECT_TRUE(loop.runFor([&] { return events == 1; }, std::chrono::seconds(5)));
}

TEST(PollLoopTest, ChecksDoneFirstAndAfterEachEvent) {
  PollLoop loop;
  Pipe first;
  Pipe second;
  ASSERT_TRUE(first.isValid() && second.isValid());
  int events = 0;
  loop.watch(first.readEnd(), [&](short) {
    first.take();
    ++events;
  });
  loop.watch(second.readEnd(), [&](short) {
    second.take();
    ++events;
  });
  ASSERT_TRUE(first.put() && second.put());

  EXPECT_TRUE(loop.runUntil([] { return true; }, loop.now() + kLongWait));
  EXPECT_EQ(events, 0);
  // Both are ready at once; the loop stops after the one that makes done() true.
  const milliseconds deadline = loop.now() + kLongWait;
  EXPECT_TRUE(loop.runUntil([&] { return events >= 1; }, deadline));
  EXPECT_EQ(events, 1);
  EXPECT_LT(loop.now(), deadline);
  EXPECT_TRUE(loop.runUntil([&] { return events >= 2; }, loop.now() + kLongWait));
  EXPECT_EQ(events, 2);
}

TEST(PollLoopTest, AnExpiredDeadlineHandlesNothing) {
  PollLoop loop;
  Pipe ready;
  ASSERT_TRUE(ready.isValid() && ready.put());
  int events = 0;
  loop.watch(ready.readEnd(), [&](short) { ++events; });
  EXPECT_FALSE(loop.runUntil([] { return false; }, loop.now()));
  EXPECT_EQ(events, 0);
}

TEST(PollLoopTest, SleepHandlesNothing) {
  PollLoop loop;
  Pipe ready;
  ASSERT_TRUE(ready.isValid() && ready.put());
  int events = 0;
  loop.watch(ready.readEnd(), [&](short) {
    ready.take();
    ++events;
  });
  const milliseconds before = loop.now();
  loop.sleep(milliseconds(20));
  EXPECT_GE(loop.now() - before, milliseconds(20));
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(loop.runUntil([&] { return events == 1; }, loop.now() + kLongWait));
}

// Three descriptors are ready in one turn. The first event posts an event, unwatches the second
// and registers another, not readable, pipe under the second's descriptor number: the second's
// readiness must reach neither its old handler nor the new one, and the posted event runs after
// the first has returned.
TEST(PollLoopTest, EventsRunOneAtATimeAndAnUnwatchedDescriptorIsNotHandedOn) {
  PollLoop loop;
  Pipe first;
  Pipe second;
  Pipe third;
  Pipe empty;
  ASSERT_TRUE(first.isValid() && second.isValid() && third.isValid() && empty.isValid());
  std::vector<std::string> log;
  int depth = 0;
  auto event = [&](const std::string& name, const std::function<void()>& body = {}) {
    ++depth;
    log.push_back(depth == 1 ? name : name + " inside another");
    if (body) {
      body();
    }
    --depth;
  };
  loop.watch(first.readEnd(), [&](short) {
    event("first", [&] {
      first.take();
      loop.post(&log, [&] { event("posted"); });
      loop.unwatch(second.readEnd());
      ASSERT_TRUE(second.replaceReadEndWith(empty));
      loop.watch(second.readEnd(), [&](short) { event("new watch of the second's number"); });
    });
  });
  loop.watch(second.readEnd(), [&](short) { event("second"); });
  loop.watch(third.readEnd(), [&](short) { event("third", [&] { third.take(); }); });
  ASSERT_TRUE(first.put() && second.put() && third.put());

  EXPECT_TRUE(loop.runUntil([&] { return log.size() >= 3; }, loop.now() + kLongWait));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "first");
  // The posted event and the third descriptor's come in either order.
  std::sort(log.begin() + 1, log.end());
  const std::vector<std::string> expected{"first", "posted", "third"};
  EXPECT_EQ(log, expected);
}

TEST(PollLoopTest, DroppedPostsDoNotRun) {
  PollLoop loop;
  int owner = 0;
  int other = 0;
  std::vector<std::string> log;
  loop.post(&owner, [&] { log.push_back("dropped"); });
  loop.post(&other, [&] { log.push_back("kept"); });
  loop.dropPosted(&owner);
  EXPECT_TRUE(loop.runUntil([&] { return !log.empty(); }, loop.now() + kLongWait));
  EXPECT_EQ(log, std::vector<std::string>{"kept"});
}

// The calling thread's state as /proc shows it: 'S' while it sleeps in poll().
char threadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');
  return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

class StopSignalTest : public ::testing::TestWithParam<int> {};

// The signal reaches another thread while the loop's thread sleeps in poll() (the loop's thread
// blocks it): only the wake-up pipe can end that wait.
TEST_P(StopSignalTest, EndsTheWaitAndAsksToStopOnce) {
  const int signal = GetParam();
  struct sigaction before {};
  ASSERT_EQ(::sigaction(signal, nullptr, &before), 0);
  {
    PollLoop loop;
    EXPECT_FALSE(loop.interruptRequested());
    const pid_t loopThread = ::gettid();
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      for (int i = 0; i < 10'000 && !stop && threadState(loopThread) != 'S'; ++i) {
        std::this_thread::sleep_for(milliseconds(1));
      }
      ::kill(::getpid(), signal);
    });
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
    const milliseconds deadline = loop.now() + kLongWait;
    EXPECT_FALSE(loop.runUntil([] { return false; }, deadline));
    EXPECT_LT(loop.now(), deadline);
    stop = true;
    sender.join();
    ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr), 0);
    EXPECT_TRUE(loop.interruptRequested());
    EXPECT_FALSE(loop.runUntil([] { return false; }, loop.now() + kLongWait));
    // A second one ends the program.
    struct sigaction now {};
    ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
  // The next loop has its own request, and catches the signal again.
  {
    PollLoop loop;
    EXPECT_FALSE(loop.interruptRequested());
    Pipe ready;
    ASSERT_TRUE(ready.isValid() && ready.put());
    int events = 0;
    loop.watch(ready.readEnd(), [&](short) {
      ready.take();
      ++events;
      ::raise(signal);
    });
    EXPECT_FALSE(loop.runUntil([] { return false; }, loop.now() + kLongWait));
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(loop.interruptRequested());
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(signal, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_P(StopSignalTest, StaysIgnoredWhenTheProgramWasStartedIgnoringIt) {
  const int signal = GetParam();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(signal, &ignore, &before), 0);
  {
    PollLoop loop;
    ::raise(signal);
    EXPECT_FALSE(loop.interruptRequested());
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(signal, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

INSTANTIATE_TEST_SUITE_P(IntTermHup, StopSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           switch (info.param) {
                             case SIGINT:
                               return "SIGINT";
                             case SIGTERM:
                               return "SIGTERM";
                             default:
                               return "SIGHUP";
                           }
                         });

}  // namespace
}  // namespace orven::platform::posix::test
