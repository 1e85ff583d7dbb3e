#pragma once
// One line of the benchmark table: a figure, the anchor it is measured against in the same
// run, their ratio and the target. Printed tab-separated after "ROW" on standard output, so that
// scripts/bench can gather the lines of several programs into one table; everything else the
// programs print goes elsewhere or lacks that tag. ASCII only, so the columns line up.

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace orven::bench {

// Seconds as ns, us, ms or s with three significant digits.
inline std::string seconds(double s) {
  const char* unit = "s";
  double v = s;
  if (std::fabs(s) < 1e-6) {
    v = s * 1e9;
    unit = "ns";
  } else if (std::fabs(s) < 1e-3) {
    v = s * 1e6;
    unit = "us";
  } else if (std::fabs(s) < 1.0) {
    v = s * 1e3;
    unit = "ms";
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.3g %s", v, unit);
  return text;
}

inline std::string number(double v, std::string_view unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g %.*s", v, static_cast<int>(unit.size()), unit.data());
  return text;
}

enum class RatioForm { Percent, Times };

struct Target {
  enum class Kind { None, AtMost, AtLeast };
  Kind kind = Kind::None;
  double ratio = 0;
  RatioForm form = RatioForm::Times;

  // No target; the ratio is still shown, in `f`.
  static Target none(RatioForm f = RatioForm::Times) { return {Kind::None, 0, f}; }
  static Target atMost(double r, RatioForm f) { return {Kind::AtMost, r, f}; }
  static Target atLeast(double r, RatioForm f) { return {Kind::AtLeast, r, f}; }
};

inline std::string ratioText(double ratio, RatioForm form) {
  char text[48];
  if (form == RatioForm::Percent) {
    std::snprintf(text, sizeof text, "%.3g %%", ratio * 100.0);
  } else {
    std::snprintf(text, sizeof text, "%.3gx", ratio);
  }
  return text;
}

inline std::string targetText(Target target) {
  if (target.kind == Target::Kind::None) {
    return "-";
  }
  return (target.kind == Target::Kind::AtMost ? "<= " : ">= ") +
         ratioText(target.ratio, target.form);
}

// `ratio` is the figure divided by the anchor, both measured (or, for a wire time, computed
// from the line speed) by the caller.
inline void printRow(std::string_view measure, const std::string& figure, std::string_view anchor,
                     const std::string& anchorFigure, double ratio, Target target) {
  std::string verdict = "-";
  const RatioForm form = target.form;
  if (target.kind != Target::Kind::None) {
    const bool atMost = target.kind == Target::Kind::AtMost;
    const bool met =
        std::isfinite(ratio) && (atMost ? ratio <= target.ratio : ratio >= target.ratio);
    verdict = met ? "met" : "MISSED";
  }
  std::printf("ROW\t%.*s\t%s\t%.*s\t%s\t%s\t%s\t%s\n", static_cast<int>(measure.size()),
              measure.data(), figure.c_str(), static_cast<int>(anchor.size()), anchor.data(),
              anchorFigure.c_str(), std::isfinite(ratio) ? ratioText(ratio, form).c_str() : "-",
              targetText(target).c_str(), verdict.c_str());
  std::fflush(stdout);
}

// A program under test that this build does not have yet: its row keeps its place, with the
// anchor (which may still be measured) and the target, and fails nothing.
inline void printNotBuilt(std::string_view measure, std::string_view anchor,
                          const std::string& anchorFigure, Target target) {
  std::printf("ROW\t%.*s\tnot built\t%.*s\t%s\t-\t%s\tnot built\n",
              static_cast<int>(measure.size()), measure.data(), static_cast<int>(anchor.size()),
              anchor.data(), anchorFigure.c_str(), targetText(target).c_str());
  std::fflush(stdout);
}

// A measurement that could not be taken: the row says so instead of showing a figure.
inline void printFailure(std::string_view measure, std::string_view why) {
  std::printf("ROW\t%.*s\tFAILED: %.*s\t-\t-\t-\t-\tFAILED\n", static_cast<int>(measure.size()),
              measure.data(), static_cast<int>(why.size()), why.data());
  std::fflush(stdout);
}

}  // namespace orven::bench
