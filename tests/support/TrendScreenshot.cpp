// Takes the README's picture of the trend window: the whole tool on the real Qt platform
// against the virtual meter with moving values, polled for a while, the trend window opened
// from the register list's menu and grabbed to a PNG. Run by scripts/screenshot under Xvfb.
//
//   orven-trend-screenshot OUTPUT.png [--seconds S] [--interval SECONDS] [--pause S]
//                          [--pause-at S] [--ten-minutes OUTPUT.png] [--traffic]
//                          [-- SIM ARGS...]
//
// --traffic pictures the traffic window instead of the trend window.
// --pause turns polling off for S seconds, --pause-at seconds into the run (by default in its
// middle); --ten-minutes grabs the
// window a second time after its 10-minute span is chosen (key 2).

#include <QApplication>
#include <QImage>
#include <QSet>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/TrafficWindow.h"
#include "app/TrendWindow.h"
#include "support/ToolDriver.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "orven-trend-screenshot: %s\n", what.c_str());
  return 1;
}

// A picture that shows the plot: many colours, among them each curve's.
std::string blankness(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      colours.insert(image.pixel(x, y) & 0xFFFFFFU);
    }
  }
  if (colours.size() < 8) {
    return "the picture has only " + std::to_string(colours.size()) + " colours";
  }
  for (const orven::platform::Colour c : orven::app::kTrendColours) {
    const QRgb rgb = qRgb(c.red, c.green, c.blue) & 0xFFFFFFU;
    if (!colours.contains(rgb)) {
      return "a curve's colour is missing from the picture";
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 2) {
    return fail(
        "usage: orven-trend-screenshot OUTPUT.png [--seconds S] [--interval SECONDS] "
        "[--pause S] [--pause-at S] [--ten-minutes OUTPUT.png] [-- SIM ARGS...]");
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  double seconds = 60;
  std::string interval = "0.25";
  double pause = 0;
  double pauseAt = -1;
  QString tenMinutes;
  bool traffic = false;
  std::vector<std::string> simArgs;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--interval" && i + 1 < argc) {
      interval = argv[++i];
    } else if (arg == "--pause" && i + 1 < argc) {
      pause = std::atof(argv[++i]);
    } else if (arg == "--pause-at" && i + 1 < argc) {
      pauseAt = std::atof(argv[++i]);
    } else if (arg == "--ten-minutes" && i + 1 < argc) {
      tenMinutes = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == "--traffic") {
      traffic = true;
    } else if (arg == "--") {
      simArgs.assign(argv + i + 1, argv + argc);
      break;
    } else {
      return fail("unknown argument " + arg);
    }
  }

  orven::test::ToolDriver tool(simArgs);
  if (!tool.startError().empty()) {
    return fail(tool.startError());
  }
  if (!tool.click("联机按钮") || !tool.connected()) {
    return fail("Connect did not open the link");
  }
  if (!tool.pollEvery(interval.c_str()) || !tool.waitForRefresh(0)) {
    return fail("polling brought no reply");
  }
  std::fprintf(stderr, "orven-trend-screenshot: polling every %s s for %g s...\n", interval.c_str(),
               seconds);
  if (pause > 0) {
    // Polling off in the middle of the run, then on again.
    if (pauseAt < 0 || pauseAt > seconds) {
      pauseAt = seconds / 2;
    }
    tool.runFor(static_cast<int>(pauseAt * 1000));
    if (!tool.click("自动读取选择框")) {
      return fail("cannot turn polling off");
    }
    std::fprintf(stderr, "orven-trend-screenshot: polling off for %g s...\n", pause);
    tool.runFor(static_cast<int>(pause * 1000));
    if (!tool.click("自动读取选择框")) {
      return fail("cannot turn polling on again");
    }
    tool.runFor(static_cast<int>((seconds - pauseAt) * 1000));
  } else {
    tool.runFor(static_cast<int>(seconds * 1000));
  }
  if (traffic) {
    // Opened only now: the log has kept every frame meanwhile all the same.
    if (!tool.chooseListMenuItem(QString::fromUtf8("Tr&affic\u2026"))) {
      return fail("the register list's menu has no Traffic item");
    }
    QWidget* window = tool.trafficWindow();
    if (window == nullptr || !QTest::qWaitForWindowExposed(window)) {
      return fail("the traffic window did not show");
    }
    if (!tool.waitForRefreshes(tool.rowsInserted(), 2)) {
      return fail("polling stopped");
    }
    tool.runFor(300);
    const QImage image = window->grab().toImage();
    const orven::platform::Colour bad = orven::app::kBadFrameText;
    bool marked = false;
    for (int y = 0; y < image.height() && !marked; ++y) {
      for (int x = 0; x < image.width() && !marked; ++x) {
        marked =
            (image.pixel(x, y) & 0xFFFFFFU) == (qRgb(bad.red, bad.green, bad.blue) & 0xFFFFFFU);
      }
    }
    if (!marked) {
      return fail("no bad frame shows in the picture");
    }
    if (!image.save(output, "PNG")) {
      return fail("cannot write " + output.toStdString());
    }
    std::fprintf(stderr, "orven-trend-screenshot: wrote %s (%dx%d)\n",
                 output.toLocal8Bit().constData(), image.width(), image.height());
    return 0;
  }
  // Opened only now: the trend has filled meanwhile all the same.
  if (!tool.chooseListMenuItem(QString::fromUtf8("&Trend\u2026"))) {
    return fail("the register list's menu has no Trend item");
  }
  QWidget* trend = tool.trendWindow();
  if (trend == nullptr || !QTest::qWaitForWindowExposed(trend)) {
    return fail("the trend window did not show");
  }
  // Two more replies, each repainting the open window.
  if (!tool.waitForRefreshes(tool.rowsInserted(), 2)) {
    return fail("polling stopped");
  }
  const QImage image = trend->grab().toImage();
  if (const std::string blank = blankness(image); !blank.empty()) {
    return fail(blank);
  }
  if (!image.save(output, "PNG")) {
    return fail("cannot write " + output.toStdString());
  }
  std::fprintf(stderr, "orven-trend-screenshot: %d replies; wrote %s (%dx%d)\n", tool.replies(),
               output.toLocal8Bit().constData(), image.width(), image.height());
  if (!tenMinutes.isEmpty()) {
    QTest::keyClick(trend, Qt::Key_2);
    if (!tool.waitForRefreshes(tool.rowsInserted(), 2)) {
      return fail("polling stopped");
    }
    const QImage ten = trend->grab().toImage();
    if (!ten.save(tenMinutes, "PNG")) {
      return fail("cannot write " + tenMinutes.toStdString());
    }
    std::fprintf(stderr, "orven-trend-screenshot: wrote %s\n",
                 tenMinutes.toLocal8Bit().constData());
  }
  return 0;
}
