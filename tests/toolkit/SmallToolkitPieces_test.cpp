// Phone numbers split into their parts, and the gradient's axis and colours.

#include "toolkit/GradientGeometry.h"
#include "toolkit/PhoneNumber.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(PhoneNumber, SplitsTheDigits)
{
    // Digits are split from the right: four for the suffix, three for the prefix, three for the
    // area code, and what is left in front is the remainder, so "+1 (555) 123-4567" leaves "1".
    // Exactly ten digits give an empty remainder, while seven give none at all. Eight digits fit
    // neither form, so no part is set.
    struct Case {
        std::optional<std::string> input;
        std::optional<std::string> area, prefix, suffix, remainder;
    } cases[] = {
        {"(555) 123-4567", "555", "123", "4567", ""},
        {"123-4567", std::nullopt, "123", "4567", std::nullopt},
        {"1234-5678", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"+1 (555) 123-4567", "555", "123", "4567", "1"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"no digits", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        PhoneNumber n(c.input);
        EXPECT_EQ(n.areaCodeString(), c.area) << c.input.value_or("nil");
        EXPECT_EQ(n.prefixString(), c.prefix) << c.input.value_or("nil");
        EXPECT_EQ(n.suffixString(), c.suffix) << c.input.value_or("nil");
        EXPECT_EQ(n.remainderString(), c.remainder) << c.input.value_or("nil");
    }
}

TEST(GradientGeometry, FourDirectionsAndInterpolation)
{
    using GradientGeometry::Axis;
    // The rectangle is 100 by 50 at (10, 20), so the axes end at x 10 or 110 and y 20 or 70.
    // Angles off the four directions still give a straight axis: 0.5 and -30 act as 0, 90.5 as 90.
    struct Case {
        double angle;
        Axis axis;
    } cases[] = {
        {0, {{10, 20}, {110, 20}}},  {0.5, {{10, 20}, {110, 20}}}, {-30, {{10, 20}, {110, 20}}},
        {90, {{10, 20}, {10, 70}}},  {90.5, {{10, 20}, {10, 70}}}, {180, {{110, 20}, {10, 20}}},
        {270, {{10, 70}, {10, 20}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GradientGeometry::axisFor(10, 20, 100, 50, c.angle), c.axis) << c.angle;
    const GradientGeometry::RGBA black{0, 0, 0, 1}, white{1, 1, 1, 0.5};
    // Alpha blends like the colours: 1 + (0.5 - 1) * 0.25 = 0.875, exact in binary, so plain
    // equality holds.
    EXPECT_EQ(GradientGeometry::interpolate(black, white, 0.25), (GradientGeometry::RGBA{0.25, 0.25, 0.25, 0.875}));
    EXPECT_EQ(GradientGeometry::interpolate(white, white, 0.7), white);
}

#include "toolkit/SlidingAnimation.h"

TEST(SlidingAnimation, WholePointPositionsAndEasing)
{
    using SlidingAnimation::Point;
    EXPECT_EQ(SlidingAnimation::positionAt({0, 0}, {10, 0}, 0.55), (Point{5, 0}));
    EXPECT_EQ(SlidingAnimation::positionAt({10, 4}, {0, 0}, 0.55), (Point{4, 1}));
    EXPECT_EQ(SlidingAnimation::positionAt({3, 3}, {7, 9}, 1), (Point{7, 9}));
    EXPECT_DOUBLE_EQ(SlidingAnimation::easeInOut(0), 0);
    EXPECT_DOUBLE_EQ(SlidingAnimation::easeInOut(0.5), 0.5);
    EXPECT_DOUBLE_EQ(SlidingAnimation::easeInOut(1), 1);
    EXPECT_LT(SlidingAnimation::easeInOut(0.1), 0.1) << "slow at the start";
}
