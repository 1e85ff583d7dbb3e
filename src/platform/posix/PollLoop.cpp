#include "platform/posix/PollLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <utility>

namespace orven::platform::posix {

namespace {

using std::chrono::milliseconds;

constexpr std::array<int, 3> kStopSignals{SIGINT, SIGTERM, SIGHUP};

// A century stands for "never" without overflowing the steady clock's nanoseconds.
constexpr milliseconds kNever = std::chrono::hours(24 * 365 * 100);

// Written by the signal handler, so lock-free atomics only.
std::atomic<unsigned> g_stopSignals{0};
std::atomic<int> g_wakeWriteEnd{-1};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The self-pipe: a signal that arrives just before poll() starts, or on another thread,
// still leaves a byte that ends the wait.
void onStopSignal(int) {
  const int savedErrno = errno;
  g_stopSignals.fetch_add(1, std::memory_order_relaxed);
  const int fd = g_wakeWriteEnd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 0;
    // A full pipe already wakes the loop.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

// The read end of the process's one wake-up pipe, made by the first loop and kept open for the
// life of the process (a handler may still write to it after a loop is gone). -1 if it cannot
// be made: a signal then still ends poll() with EINTR on the main thread.
int wakeReadEnd() {
  static const int readEnd = [] {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      return -1;
    }
    g_wakeWriteEnd.store(ends[1]);
    return ends[0];
  }();
  return readEnd;
}

void drainWakePipe(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

PollLoop::PollLoop() : m_start(std::chrono::steady_clock::now()) {
  wakeReadEnd();
  m_interruptsAtStart = g_stopSignals.load();
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: the first Ctrl+C must not break the write of the line being printed.
  // SA_RESETHAND: the second takes the default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    // A signal the program was started to ignore (SIGHUP under nohup) stays ignored.
    if (::sigaction(kStopSignals[i], nullptr, &m_previousActions[i]) == 0 &&
        m_previousActions[i].sa_handler != SIG_IGN) {
      ::sigaction(kStopSignals[i], &action, nullptr);
    }
  }
}

PollLoop::~PollLoop() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    ::sigaction(kStopSignals[i], &m_previousActions[i], nullptr);
  }
}

milliseconds PollLoop::now() const {
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - m_start);
}

std::chrono::microseconds PollLoop::nowMicroseconds() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               m_start);
}

void PollLoop::sleep(milliseconds duration) {
  if (duration <= milliseconds(0)) {
    return;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  timespec left{};
  left.tv_sec = static_cast<time_t>(seconds.count());
  left.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds).count());
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool PollLoop::interruptRequested() const {
  return g_stopSignals.load() != m_interruptsAtStart;
}

void PollLoop::watch(int fd, std::function<void(short)> ready) {
  unwatch(fd);
  m_watches.push_back(Watch{fd, m_nextSerial++, std::move(ready)});
}

void PollLoop::unwatch(int fd) {
  std::erase_if(m_watches, [fd](const Watch& watch) { return watch.fd == fd; });
}

void PollLoop::post(const void* owner, std::function<void()> event) {
  m_posted.push_back(Posted{owner, std::move(event)});
}

void PollLoop::dropPosted(const void* owner) {
  std::erase_if(m_posted, [owner](const Posted& posted) { return posted.owner == owner; });
}

void PollLoop::dispatch(int fd, unsigned serial, short revents) {
  const auto watch = std::find_if(m_watches.begin(), m_watches.end(),
                                  [&](const Watch& w) { return w.fd == fd && w.serial == serial; });
  if (watch == m_watches.end()) {
    return;
  }
  // A copy: the handler may unwatch its own descriptor.
  const std::function<void(short)> ready = watch->ready;
  ready(revents);
}

bool PollLoop::runUntil(const std::function<bool()>& done, milliseconds deadline) {
  return run(done, m_start + std::min(deadline, kNever));
}

bool PollLoop::runFor(const std::function<bool()>& done, std::chrono::microseconds wait) {
  return run(done,
             std::chrono::steady_clock::now() + std::min<std::chrono::microseconds>(wait, kNever));
}

bool PollLoop::run(const std::function<bool()>& done,
                   std::chrono::steady_clock::time_point deadline) {
  if (m_running) {
    return done();  // an event never runs inside another
  }
  m_running = true;
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{m_running};

  struct Ready {
    int fd;
    unsigned serial;
    short revents;
  };
  // What the last poll() found, handed on one at a time; what is left when the loop returns is
  // found again by the next poll().
  std::deque<Ready> ready;
  std::vector<pollfd> fds;
  std::vector<unsigned> serials;
  for (;;) {
    if (done()) {
      return true;
    }
    if (interruptRequested()) {
      return false;
    }
    if (!m_posted.empty()) {
      const std::function<void()> event = std::move(m_posted.front().event);
      m_posted.pop_front();
      event();
      continue;
    }
    if (!ready.empty()) {
      const Ready next = ready.front();
      ready.pop_front();
      dispatch(next.fd, next.serial, next.revents);
      continue;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      return false;
    }
    // Slot 0 is the wake-up pipe; poll() skips it if there is none (-1).
    fds.assign(1, pollfd{wakeReadEnd(), POLLIN, 0});
    serials.clear();
    for (const Watch& watch : m_watches) {
      fds.push_back(pollfd{watch.fd, POLLIN, 0});
      serials.push_back(watch.serial);
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(
        std::min<std::chrono::seconds::rep>(seconds.count(), std::numeric_limits<time_t>::max()));
    timeout.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
    const int found = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
    if (found < 0) {
      if (errno == EINTR) {
        continue;
      }
      return done();  // no memory for the poll set: nothing to wait with
    }
    if (fds[0].revents != 0) {
      drainWakePipe(fds[0].fd);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents != 0) {
        ready.push_back(Ready{fds[i].fd, serials[i - 1], fds[i].revents});
      }
    }
  }
}

}  // namespace orven::platform::posix
