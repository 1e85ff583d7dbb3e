#pragma once
// Qt implementations of the simple controls: each one creates its widget from its table row and
// forwards the widget's user events to the core's handlers through the window's EventGate.

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ControlTable.h"
#include "platform/Controls.h"
#include "platform/TimerFactory.h"
#include "platform/qt/EventGate.h"

namespace orven::platform::qt {

Qt::Alignment toQtAlignment(HAlign align);

// Places a new control widget as its table row says: geometry, name, visibility, and below
// every control created before it.
void placeControl(QWidget& widget, const ControlLayout& spec);

class QtPushButton final : public PushButton {
 public:
  QtPushButton(const ControlLayout& spec, QWidget& parent, EventGate& gate);
  std::string caption() const override;
  void setCaption(std::string_view caption) override;
  void onClicked(std::function<void()> handler) override { m_onClicked = std::move(handler); }
  QPushButton& widget() { return *m_button; }

 private:
  QPushButton* m_button;  // owned by the window
  std::function<void()> m_onClicked;
};

// A line edit whose text uses all the room inside its frame, without Qt's fixed inner margin,
// and that shows a text too wide for that room in a smaller size of its font: the largest at
// which the text and the caret fit, down to half the size; below that the text scrolls as
// before. So the 24-pixel interval box shows "0.25" and "9999" whole.
class FittingLineEdit final : public QLineEdit {
 public:
  FittingLineEdit(const QString& text, QWidget* parent);
  // The width the text is laid out in.
  int textRoom() const;
  // The font the text is shown in when it fits: the window's.
  const QFont& normalFont() const { return m_normal; }

 protected:
  bool event(QEvent* event) override;

 private:
  // Sets the margins and the font for the current style, size and text.
  void fit();

  QFont m_normal;
  bool m_fitting = false;
};

// Single-line and password boxes. A text given that is not UTF-8 (an access code from the
// settings file) cannot be shown as it is; the box returns the bytes it was given for as long
// as it shows what became of them.
class QtLineEditBox final : public EditBox {
 public:
  QtLineEditBox(const ControlLayout& spec, QWidget& parent, EventGate& gate);
  std::string text() const override;
  void setText(std::string_view text) override;
  void onTextChanged(std::function<void()> handler) override {
    m_onTextChanged = std::move(handler);
  }
  FittingLineEdit& widget() { return *m_edit; }

 private:
  FittingLineEdit* m_edit;
  std::string m_given;
  std::function<void()> m_onTextChanged;
};

// A plain-text edit that says when it is about to be shown.
class ShowingPlainTextEdit final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  std::function<void()> showing;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The multi-line box. Qt turns "\r\n" and lone "\r" into paragraph breaks, so the box keeps
// the exact text it was given and returns that until the user changes it. A hidden box's
// document takes the text only when the box is shown: laying out text that nothing draws costs
// start-up time, and the register descriptions would load a CJK fallback font for it.
class QtMultiLineEditBox final : public EditBox {
 public:
  QtMultiLineEditBox(const ControlLayout& spec, QWidget& parent, EventGate& gate);
  std::string text() const override { return m_text; }
  void setText(std::string_view text) override;
  void onTextChanged(std::function<void()> handler) override {
    m_onTextChanged = std::move(handler);
  }
  QPlainTextEdit& widget() { return *m_edit; }

 private:
  // Gives the document the box's text if it does not show it yet.
  void fillDocument();

  ShowingPlainTextEdit* m_edit;
  std::string m_text;
  bool m_documentFilled = false;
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
  QtDropDownList(const ControlLayout& spec, QWidget& parent, EventGate& gate);
  int selectedIndex() const override { return m_combo->currentIndex(); }
  void setSelectedIndex(int index) override;
  std::string text() const override;
  void onToolTipRequested(std::function<std::string()> provider) override;
  void onSelectionChanged(std::function<void()> handler) override {
    m_onSelectionChanged = std::move(handler);
  }
  QComboBox& widget() { return *m_combo; }

 private:
  ToolTipComboBox* m_combo;
  std::function<void()> m_onSelectionChanged;
};

// A check box whose caption has a run of blanks with another control lying on it, as the
// interval box lies on "Every      seconds  ==>". The words before the run are drawn as the
// style draws a caption; those after it start just right of the covering control, whatever the
// font's widths, so that neither hides the other. Without a cover it is a plain check box.
class GapCaptionCheckBox final : public QCheckBox {
 public:
  // `coverRight` (the covering control's right edge, exclusive; none for no cover) and `limit`
  // (where the caption must stop) are x in the box's coordinates; `limit` may lie beyond the
  // box's width.
  GapCaptionCheckBox(const QString& caption, std::optional<int> coverRight, int limit,
                     QWidget* parent);
  int limit() const { return m_limit; }
  // Draws the indicator, the caption and the focus frame with the painter in the box's
  // coordinates, as far as the painter's clip lets it.
  void paintCaption(QPainter& painter) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The indicator and the caption's frame, as the style's click area is, reaching to the end
  // of the words after the gap: a press there toggles the box.
  bool hitButton(const QPoint& pos) const override;

 private:
  struct Parts {
    QStyleOptionButton head;  // indicator and the words before the gap, no focus frame
    QStyleOptionButton tail;  // the words after the gap, in the rectangle they are drawn in
    QRect frame;              // the focus frame around both
  };
  Parts parts() const;

  QString m_head;
  QString m_tail;  // empty: a plain check box
  int m_coverRight;
  int m_limit;
};

// Where the words after a check box's gap run past the box's right edge: a widget cannot paint
// outside itself, and widening the box would change its geometry, so this sibling lies beside
// the box up to its limit, draws the box's caption where it overflows and passes the mouse to
// the box, so that a click on the overflowing words is a click on the caption. Both are
// children of the window and die with it.
class CaptionOverflow final : public QWidget {
 public:
  explicit CaptionOverflow(GapCaptionCheckBox& box);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override { forward(event); }
  void mouseReleaseEvent(QMouseEvent* event) override { forward(event); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { forward(event); }
  void mouseMoveEvent(QMouseEvent* event) override { forward(event); }

 private:
  void forward(QMouseEvent* event);

  GapCaptionCheckBox& m_box;
};

class QtCheckBox final : public CheckBox {
 public:
  QtCheckBox(const ControlLayout& spec, QWidget& parent, EventGate& gate);
  bool isChecked() const override { return m_box->isChecked(); }
  void setChecked(bool checked) override;
  void onClicked(std::function<void()> handler) override { m_onClicked = std::move(handler); }
  QCheckBox& widget() { return *m_box; }

 private:
  GapCaptionCheckBox* m_box;
  std::function<void()> m_onClicked;
};

// The largest pixel size at which `font`'s cell height (ascent plus descent) is at most
// `cellHeight`, as a Windows font height of +16 is; at least 1.
int cellPixelSize(const QFont& font, int cellHeight);

class QtLabel final : public Label {
 public:
  QtLabel(const ControlLayout& spec, QWidget& parent);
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
  Colour fill;
  // The colour the last paint drew; none before the first.
  std::optional<Colour> shown;
  std::function<QString()> toolTipProvider;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The circle as drawn in each colour it has taken at the current size: the indicator
  // changes colour twice a poll, and copying a drawn circle costs a fraction of drawing it.
  QHash<QRgb, QPixmap> m_drawn;
};

// The fill colour is the one last set at once; the circle shows it within one frame. The link
// indicator turns red when a request goes out and green at the first byte of the reply, which
// at most line speeds comes within a frame: a change waits for the frame's end, and only the
// colour set last is painted then, not at all when it is the one shown. A reply slower than a
// frame shows both colours.
class QtShape final : public Shape {
 public:
  static constexpr std::chrono::milliseconds kFrame{16};

  QtShape(const ControlLayout& spec, QWidget& parent);
  Colour fillColour() const override { return m_circle->fill; }
  void setFillColour(Colour colour) override;
  void onToolTipRequested(std::function<std::string()> provider) override;
  QWidget& widget() { return *m_circle; }
  // Runs from a change away from the colour shown to the end of that frame; stopped when the
  // colour shown is set again before.
  const QTimer& frame() const { return m_frame; }

 private:
  CircleWidget* m_circle;
  QTimer m_frame;
};

class QtTimer final : public Timer {
 public:
  QtTimer(const ControlLayout& spec, EventGate& gate);
  // A timer of no window.
  explicit QtTimer(EventGate& gate) : QtTimer(ControlLayout{.kind = ControlKind::Timer}, gate) {}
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
