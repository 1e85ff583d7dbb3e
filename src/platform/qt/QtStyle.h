#pragma once
// The style of the program's windows: Qt's own style, with two properties that belong to the
// controls rather than to a theme (a drop-down list drops below its box; a password box shows
// "*"), and the flat control theme once it is switched on.
//
// The style is installed before any control exists. Switching the theme on then changes only
// how controls are drawn: setting a new application style, or an application style sheet, makes
// Qt polish every widget again and send it a StyleChange (which builds, among others, the popup
// of every drop-down list), and a style sheet routes every later paint through its rules.

#include <QColor>
#include <QProxyStyle>
#include <QStyleOption>
#include <optional>

namespace orven::platform::qt {

class ProgramStyle final : public QProxyStyle {
 public:
  ProgramStyle();

  // From now on push buttons, check boxes, edit boxes and drop-down lists (with their drop-down
  // part) are drawn flat, with frames in `frame`. Widgets already shown are drawn anew.
  void enableFlatTheme(QColor frame);
  bool isFlat() const { return m_frame.has_value(); }

  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;

 private:
  void drawPushButton(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
  void drawButtonPanel(const QStyleOption* option, QPainter* painter) const;
  void drawFrame(const QRect& rect, QPainter* painter) const;
  void drawComboBox(const QStyleOptionComboBox* combo, QPainter* painter,
                    const QWidget* widget) const;
  void drawCheckBoxIndicator(const QStyleOption* option, QPainter* painter) const;

  std::optional<QColor> m_frame;  // set while the flat theme is on
};

// The program's style as the application's style: the one in place, or a new one installed.
ProgramStyle& programStyle();

}  // namespace orven::platform::qt
