/*
 * Builds the program's top-level window on Qt Widgets and ties its controls, dialogs, timers,
 * ports and plot windows to one lifetime. The window owns what its add methods make, and
 * everything that reports back to the core does so through one shared event gate. Closing, by the
 * user or by close(), arrives at closeEvent() and from there at shutDown(), which shuts the gate
 * before it stops anything else. Esc takes a separate path: an application-wide filter asks owns()
 * whether the key is this window's, then raises the handler through the same gate. The window
 * system sets style and icon first, because each window copies the application's icon when it is
 * made.
 */
#include "platform/qt/QtWindow.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "platform/qt/QtColour.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtIcon.h"
#include "platform/qt/QtPlotWindow.h"
#include "platform/qt/QtPortDevice.h"
#include "platform/qt/QtReportList.h"
#include "platform/qt/QtStyle.h"
#include "platform/qt/QtText.h"

namespace orven::platform::qt {

WindowWidget::WindowWidget() {
  // Close and minimise boxes, no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // The window takes the palette's button colour as its background; child widgets that set no
  // palette of their own inherit the change.
  QPalette background = palette();
  background.setColor(QPalette::Window, background.color(QPalette::Button));
  setPalette(background);
  setAutoFillBackground(true);
}

void WindowWidget::closeEvent(QCloseEvent* event) {
  // Runs before the base class handles the event, so the shutdown is complete by the time the
  // widget is hidden.
  callHandler(closing);
  QWidget::closeEvent(event);
}

// Takes Esc before any widget of the window sees it: an application filter runs ahead of the
// item delegate's filter on an open editor and of a combo box popup's own key handling.
class QtWindow::EscapeFilter final : public QObject {
 public:
  explicit EscapeFilter(QtWindow& window) : m_window(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // The type test has to come first: only for these two types is the cast to QKeyEvent valid.
    // owns() comes last, so its walk up the parents is made for Esc alone.
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) ||
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape || !m_window.owns(watched)) {
      return false;
    }
    if (type == QEvent::ShortcutOverride) {
      // Claim the key so that no shortcut takes it; the KeyPress follows.
      event->accept();
      return true;
    }
    m_window.escapePressed();
    // True ends the delivery here: neither the focused widget nor its parents get the key, so one
    // press calls the handler once.
    return true;
  }

 private:
  QtWindow& m_window;
};

QtWindow::QtWindow(const WindowLayout& spec)
    : m_escapeFilter(std::make_unique<EscapeFilter>(*this)),
      m_widget(std::make_unique<WindowWidget>()) {
  m_widget->setWindowTitle(toQString(spec.caption));
  // The program's icon, drawn once when the window system was made.
  m_widget->setWindowIcon(QApplication::windowIcon());
  // The layout is in client coordinates; the frame is the window manager's.
  m_widget->setFixedSize(spec.client.width, spec.client.height);
  m_widget->closing = [this] { shutDown(); };
  // Installed last, since from then on the filter may call owns(), which compares against
  // m_widget.
  qApp->installEventFilter(m_escapeFilter.get());
}

QtWindow::~QtWindow() {
  // The filter holds a reference to this window, so it leaves the application before anything is
  // taken apart. The gate closes next, ahead of whatever the widgets signal while they are
  // destroyed.
  qApp->removeEventFilter(m_escapeFilter.get());
  m_gate.close();
  m_widget.reset();
}

// Makes a control and keeps it until the window is destroyed. A shared_ptr<void> remembers the
// deleter of the real type, so unrelated control classes can share one vector. The returned
// reference stays valid when the vector grows, because only the pointers move.
template <typename Control, typename... Args>
Control& QtWindow::add(Args&&... args) {
  auto control = std::make_shared<Control>(std::forward<Args>(args)...);
  Control& result = *control;
  m_controls.push_back(std::move(control));
  return result;
}

PushButton& QtWindow::addPushButton(const ControlLayout& spec) {
  return add<QtPushButton>(spec, *m_widget, m_gate);
}

EditBox& QtWindow::addEditBox(const ControlLayout& spec) {
  if (spec.editStyle == EditStyle::MultiLine) {
    return add<QtMultiLineEditBox>(spec, *m_widget, m_gate);
  }
  return add<QtLineEditBox>(spec, *m_widget, m_gate);
}

CheckBox& QtWindow::addCheckBox(const ControlLayout& spec) {
  return add<QtCheckBox>(spec, *m_widget, m_gate);
}

DropDownList& QtWindow::addDropDownList(const ControlLayout& spec) {
  return add<QtDropDownList>(spec, *m_widget, m_gate);
}

Label& QtWindow::addLabel(const ControlLayout& spec) {
  return add<QtLabel>(spec, *m_widget);
}

Shape& QtWindow::addShape(const ControlLayout& spec) {
  return add<QtShape>(spec, *m_widget);
}

ReportList& QtWindow::addReportList(const ControlLayout& spec) {
  return add<QtReportList>(spec, *m_widget, m_gate);
}

Timer& QtWindow::addTimer(const ControlLayout& spec) {
  QtTimer& timer = add<QtTimer>(spec, m_gate);
  // A plain pointer beside the owning one in m_controls; it cannot dangle because controls are
  // never removed singly.
  m_timers.push_back(&timer);
  return timer;
}

SerialDevice& QtWindow::addSerialPort(const ControlLayout&) {
  // The window owns the QtPortDevice; the core and m_ports see only the SerialDevice it gives out.
  // A port has no place on the window, so the layout is not used.
  SerialDevice& port = add<QtPortDevice>(m_gate).device();
  m_ports.push_back(&port);
  return port;
}

void QtWindow::moveTo(int x, int y) {
  // For a top-level widget, move() places the frame's top-left corner.
  m_widget->move(x, y);
}

void QtWindow::setClipboardText(std::string_view text) {
  QGuiApplication::clipboard()->setText(toQString(text));
}

std::optional<std::string> QtWindow::askSaveFileName(std::string_view title,
                                                     std::string_view fileName, SaveMode mode) {
  // Appending keeps the file's contents, so the dialog's question about replacing an existing file
  // would be misleading and is turned off.
  const QFileDialog::Options options =
      mode == SaveMode::Append ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options();
  const QString path = QFileDialog::getSaveFileName(
      m_widget.get(), toQString(title), toQString(fileName),
      QStringLiteral("CSV files (*.csv);;All files (*)"), nullptr, options);
  // An empty path means the dialog was cancelled.
  if (path.isEmpty()) {
    return std::nullopt;
  }
  return toUtf8(path);
}

void QtWindow::showWarning(std::string_view title, std::string_view text) {
  // Returns at once, so timers and ports go on while the box is open, and several boxes can be
  // open together. Each deletes itself when closed, or goes with its parent window.
  auto* box = new QMessageBox(QMessageBox::Warning, toQString(title), toQString(text),
                              QMessageBox::Ok, m_widget.get());
  box->setObjectName(QStringLiteral("warning"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

std::optional<std::string> QtWindow::askSettingsFileName(std::string_view title,
                                                         std::string_view fileName,
                                                         SettingsFileMode mode) {
  const QString filter = QStringLiteral("Settings files (*.json);;All files (*)");
  // Saving keeps the dialog's overwrite question; opening accepts only a file that exists.
  const QString path = mode == SettingsFileMode::Save
                           ? QFileDialog::getSaveFileName(m_widget.get(), toQString(title),
                                                          toQString(fileName), filter)
                           : QFileDialog::getOpenFileName(m_widget.get(), toQString(title),
                                                          toQString(fileName), filter);
  if (path.isEmpty()) {
    return std::nullopt;
  }
  return toUtf8(path);
}

bool QtWindow::askConfirmation(std::string_view title, std::string_view text,
                               std::string_view confirm) {
  QMessageBox box(QMessageBox::Question, toQString(title), toQString(text), QMessageBox::NoButton,
                  m_widget.get());
  box.setObjectName(QStringLiteral("confirmation"));
  // Keeps Qt from reading text that looks like markup as rich text.
  box.setTextFormat(Qt::PlainText);
  QPushButton* const confirmButton = box.addButton(toQString(confirm), QMessageBox::AcceptRole);
  QPushButton* const cancelButton =
      box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // Enter on the untouched box cancels; so do Esc and the title bar's close box, through the
  // escape button. Only a deliberate choice of the other button confirms.
  box.setDefaultButton(cancelButton);
  box.setEscapeButton(cancelButton);
  box.exec();
  // With buttons added by hand, exec()'s result is no standard button code, so the clicked button
  // itself is compared.
  return box.clickedButton() == confirmButton;
}

void QtWindow::showInformation(std::string_view title, std::string_view text) {
  auto* box = new QMessageBox(QMessageBox::Information, toQString(title), toQString(text),
                              QMessageBox::Ok, m_widget.get());
  box->setObjectName(QStringLiteral("information"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

std::unique_ptr<PlotWindow> QtWindow::createPlotWindow(const PlotWindowLayout& layout) {
  auto plot = std::make_unique<QtPlotWindow>(layout, *m_widget, m_gate);
  // The caller owns the plot window; only a guarded pointer to its widget stays here, for
  // shutDown().
  m_plots.emplace_back(plot->widget());
  return plot;
}

void QtWindow::show() {
  m_widget->show();
}

void QtWindow::close() {
  m_widget->close();
}

bool QtWindow::owns(const QObject* object) const {
  // A key press is also seen on its way to the native QWindow, which is no widget; it is let
  // through there and caught at the widget.
  if (!object->isWidgetType()) {
    return false;
  }
  // A combo box popup is a window of its own, but its parent chain leads back here. A plot
  // window's chain does too, yet it is a window with keys of its own, and so is a dialog (a
  // message box, a file dialog), whose Esc cancels it.
  for (auto* w = static_cast<const QWidget*>(object); w != nullptr; w = w->parentWidget()) {
    if (w == m_widget.get()) {
      return true;
    }
    if (dynamic_cast<const PlotWidget*>(w) != nullptr ||
        qobject_cast<const QDialog*>(w) != nullptr) {
      return false;
    }
  }
  return false;
}

void QtWindow::escapePressed() {
  // The lambda reads m_onEscape when it runs, so a handler replaced before then is the one called.
  m_gate.raise(m_widget.get(), [this] { callHandler(m_onEscape); });
}

void QtWindow::shutDown() {
  // From here on the window is gone for the core: no event, no tick, no byte.
  m_gate.close();
  // Closing a popup uncovers the one beneath it, so the loop asks again each time. It stops at the
  // first popup that is not this window's and leaves that one open.
  while (QWidget* popup = QApplication::activePopupWidget()) {
    if (!owns(popup)) {
      break;
    }
    popup->close();
  }
  for (QtTimer* timer : m_timers) {
    timer->stop();
  }
  for (SerialDevice* port : m_ports) {
    port->close();
  }
  // Owned windows go with this one.
  for (const QPointer<PlotWidget>& plot : m_plots) {
    if (plot != nullptr) {
      // Hidden rather than deleted, because the core still owns the plot window object.
      plot->hide();
    }
  }
}

QtWindowSystem::QtWindowSystem(int& argc, char** argv)
    : m_ownApplication(std::make_unique<QApplication>(argc, argv)) {
  QApplication::setStyle(new ProgramStyle);
  QApplication::setWindowIcon(programIcon());
}

// m_ownApplication stays null, so destroying this object leaves the existing application alone.
QtWindowSystem::QtWindowSystem() {
  QApplication::setStyle(new ProgramStyle);
  QApplication::setWindowIcon(programIcon());
}

QtWindowSystem::~QtWindowSystem() = default;

Size QtWindowSystem::screenSize() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return {};
  }
  // The full size of the primary screen in device-independent pixels, including any area taken by
  // panels or a task bar.
  return {screen->size().width(), screen->size().height()};
}

void QtWindowSystem::enableFlatTheme(Colour frame) {
  programStyle().enableFlatTheme(toQColor(frame));
}

std::unique_ptr<Window> QtWindowSystem::createWindow(const WindowLayout& spec) {
  // The window must be destroyed before the application object: its destructor uses qApp, and
  // widgets cannot outlive QApplication.
  return std::make_unique<QtWindow>(spec);
}

int QtWindowSystem::run() {
  // Blocks until the application quits, by default when the last visible window without a parent
  // is closed. The event loop's own exit code is dropped.
  QApplication::exec();
  return 0;
}

}  // namespace orven::platform::qt
