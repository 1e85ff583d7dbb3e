#pragma once
// Qt implementations of the simple controls: each one creates its widget from its table row and
// forwards the widget's user events to the core's handlers through the window's EventGate.

#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/ControlTable.h"
#include "platform/Controls.h"
#include "platform/TimerFactory.h"
#include "platform/qt/EventGate.h"

namespace orven::platform::qt {

Qt::Alignment toQtAlignment(HAlign align);

// Places a new control widget as its table row says: geometry, name, visibility, and below
// every control created before it.
void placeControl(QWidget& widget, const ControlSpec& spec);

class QtPushButton final : public PushButton {
 public:
  QtPushButton(const ControlSpec& spec, QWidget& parent, EventGate& gate);
  std::string caption() const override;
  void setCaption(std::string_view caption) override;
  void onClicked(std::function<void()> handler) override { m_onClicked = std::move(handler); }
  QPushButton& widget() { return *m_button; }

 private:
  QPushButton* m_button;  // owned by the window
  std::function<void()> m_onClicked;
};

// Single-line and password boxes.
class QtLineEditBox final : public EditBox {
 public:
  QtLineEditBox(const ControlSpec& spec, QWidget& parent, EventGate& gate);
  std::string text() const override;
  void setText(std::string_view text) override;
  void onTextChanged(std::function<void()> handler) override {
    m_onTextChanged = std::move(handler);
  }
  QLineEdit& widget() { return *m_edit; }

 private:
  QLineEdit* m_edit;
  std::function<void()> m_onTextChanged;
};

// The multi-line box. Qt turns "\r\n" and lone "\r" into paragraph breaks, so the box keeps
// the exact text it was given and returns that until the user changes it.
class QtMultiLineEditBox final : public EditBox {
 public:
  QtMultiLineEditBox(const ControlSpec& spec, QWidget& parent, EventGate& gate);
  std::string text() const override { return m_text; }
  void setText(std::string_view text) override;
  void onTextChanged(std::function<void()> handler) override {
    m_onTextChanged = std::move(handler);
  }
  QPlainTextEdit& widget() { return *m_edit; }

 private:
  QPlainTextEdit* m_edit;
  std::string m_text;
  std::function<void()> m_onTextChanged;
};

// A combo box that asks a provider for its tooltip text each time it is about to show one.
class ToolTipComboBox final : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<QString()> toolTipProvider;

 protected:
  bool event(QEvent* event) override;
};

class QtDropDownList final : public DropDownList {
 public:
  QtDropDownList(const ControlSpec& spec, QWidget& parent);
  int count() const override { return m_combo->count(); }
  int selectedIndex() const override { return m_combo->currentIndex(); }
  void setSelectedIndex(int index) override;
  std::string text() const override;
  int itemData(int index) const override;
  void onToolTipRequested(std::function<std::string()> provider) override;
  QComboBox& widget() { return *m_combo; }

 private:
  ToolTipComboBox* m_combo;
};

class QtCheckBox final : public CheckBox {
 public:
  QtCheckBox(const ControlSpec& spec, QWidget& parent, EventGate& gate);
  bool isChecked() const override { return m_box->isChecked(); }
  void setChecked(bool checked) override;
  void onClicked(std::function<void()> handler) override { m_onClicked = std::move(handler); }
  QCheckBox& widget() { return *m_box; }

 private:
  QCheckBox* m_box;
  std::function<void()> m_onClicked;
};

class QtLabel final : public Label {
 public:
  QtLabel(const ControlSpec& spec, QWidget& parent);
  std::string text() const override;
  QLabel& widget() { return *m_label; }

 private:
  QLabel* m_label;
};

// The widget behind a Shape: a circle inscribed in its square, with a tooltip asked of a
// provider as ToolTipComboBox asks.
class CircleWidget final : public QWidget {
 public:
  using QWidget::QWidget;
  Colorref fill = 0;
  std::function<QString()> toolTipProvider;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The circle as drawn in each colour it has taken at the current size: the indicator
  // changes colour twice a poll, and copying a drawn circle costs a fraction of drawing it.
  QHash<Colorref, QPixmap> m_drawn;
};

class QtShape final : public Shape {
 public:
  QtShape(const ControlSpec& spec, QWidget& parent);
  Colorref fillColour() const override { return m_circle->fill; }
  void setFillColour(Colorref colour) override;
  void onToolTipRequested(std::function<std::string()> provider) override;
  QWidget& widget() { return *m_circle; }

 private:
  CircleWidget* m_circle;
};

class QtTimer final : public Timer {
 public:
  QtTimer(const ControlSpec& spec, EventGate& gate);
  // A timer of no window.
  explicit QtTimer(EventGate& gate) : QtTimer(ControlSpec{.kind = ControlKind::Timer}, gate) {}
  void start(std::chrono::milliseconds period) override;
  void stop() override;
  void onTick(std::function<void()> handler) override { m_onTick = std::move(handler); }
  QTimer& timer() { return m_timer; }

 private:
  void tick();

  EventGate& m_gate;
  QTimer m_timer;
  // A tick queued by the gate belongs to one run of the timer; start() and stop() begin a new
  // run, so a queued tick of an earlier run is dropped.
  unsigned m_run = 0;
  bool m_tickQueued = false;
  std::function<void()> m_onTick;
};

// Timers of the core's own. Their ticks pass a gate of their own: Qt runs a timer's timeout
// only from the event loop, which no handler of the core enters, so a tick never interrupts a
// window's handler either.
class QtTimerFactory final : public TimerFactory {
 public:
  std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(m_gate); }

 private:
  EventGate m_gate;
};

}  // namespace orven::platform::qt
