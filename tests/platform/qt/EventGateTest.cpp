// The Qt event gate: events raised while a handler runs wait, in order, and a nested loop (a
// dialog's) stays idle meanwhile.

#include "platform/qt/EventGate.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <memory>
#include <string>

namespace orven::platform::qt {
namespace {

// Counts the queued calls that reach the application's objects.
class QueuedCalls : public QObject {
 public:
  QueuedCalls() { QCoreApplication::instance()->installEventFilter(this); }
  ~QueuedCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::MetaCall;
    return false;
  }
  int count = 0;
};

TEST(EventGateTest, EventsRaisedInsideAHandlerWaitInOrderWithoutSpinningANestedLoop) {
  EventGate gate;
  QObject context;
  std::string ran;
  int queuedDuringHandler = 0;
  gate.raise(&context, [&] {
    gate.raise(&context, [&] { ran += "b"; });
    gate.raise(&context, [&] { ran += "c"; });
    // A dialog's nested loop turning while the handler runs: nothing may be posted over and
    // over meanwhile, and nothing runs inside the handler.
    QueuedCalls calls;
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents();
    }
    queuedDuringHandler = calls.count;
    ran += "a";
  });
  EXPECT_EQ(queuedDuringHandler, 0);
  EXPECT_EQ(ran, "a");
  // Raised at the top while earlier ones still wait: after them.
  gate.raise(&context, [&] { ran += "d"; });
  EXPECT_EQ(ran, "a");
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, "abcd");
}

TEST(EventGateTest, AWaitingEventOfAGoneContextOrAClosedGateIsDropped) {
  EventGate gate;
  QObject context;
  auto gone = std::make_unique<QObject>();
  std::string ran;
  gate.raise(&context, [&] {
    gate.raise(gone.get(), [&] { ran += "gone"; });
    gate.raise(&context, [&] { ran += "kept"; });
  });
  gone.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, "kept");

  gate.raise(&context, [&] { gate.raise(&context, [&] { ran += "late"; }); });
  gate.close();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, "kept");
}

}  // namespace
}  // namespace orven::platform::qt
