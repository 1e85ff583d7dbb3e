// Where a second window opens: beside its main window where there is room, shrunk to fit beside
// it when it must, and always wholly on the screen.

#include "platform/WindowPlacement.h"

#include <gtest/gtest.h>

#include <string>

namespace orven::platform {
namespace {

constexpr ScreenRect kScreen{0, 0, 1920, 1040};  // a 1080-line screen above a task bar
constexpr ScreenSize kTrend{776, 559};
constexpr ScreenSize kMinimum{436, 339};

struct PlacementCase {
  const char* name;
  ScreenRect owner;
  ScreenRect workArea;
  ScreenRect expected;
};

class WindowPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WindowPlacementTest, BesideTheOwnerAndWhollyOnTheScreen) {
  const PlacementCase& c = GetParam();
  const ScreenRect placed = placeBeside(c.owner, kTrend, kMinimum, c.workArea);
  EXPECT_EQ(placed, c.expected) << placed.x << "," << placed.y << " " << placed.width << "x"
                                << placed.height;
  EXPECT_TRUE(c.workArea.contains(placed));
}

INSTANTIATE_TEST_SUITE_P(
    Placements, WindowPlacementTest,
    ::testing::Values(
        PlacementCase{"RightOfTheOwner", {100, 80, 620, 480}, kScreen, {728, 80, 776, 559}},
        // Low on the screen: moved up so its bottom stays on it.
        PlacementCase{
            "RightAndUpFromTheBottom", {100, 700, 620, 300}, kScreen, {728, 481, 776, 559}},
        PlacementCase{"LeftWhenTheRightIsFull", {1200, 80, 620, 480}, kScreen, {416, 80, 776, 559}},
        // On a second screen to the left of the first, at negative coordinates.
        PlacementCase{"OnAScreenLeftOfTheFirst",
                      {-1800, 40, 620, 480},
                      {-1920, 0, 1920, 1040},
                      {-1172, 40, 776, 559}},
        // 1024 x 768: neither side takes it whole, the right takes it shrunk.
        PlacementCase{
            "ShrunkBesideOnASmallScreen", {0, 0, 520, 420}, {0, 0, 1024, 728}, {528, 0, 496, 559}},
        // A wide owner: below it.
        PlacementCase{"BelowAWideOwner", {0, 0, 1300, 300}, {0, 0, 1400, 1040}, {0, 308, 776, 559}},
        // No side has room even for the smallest: whole, on screen, above the owner, where it
        // covers less of it than below.
        PlacementCase{"OverTheOwnerOnlyWhenNoSideHasRoom",
                      {100, 100, 700, 500},
                      {0, 0, 800, 600},
                      {24, 0, 776, 559}},
        PlacementCase{"LargerThanTheScreen", {0, 0, 640, 480}, {0, 0, 640, 480}, {0, 0, 640, 480}}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace orven::platform
