// The rollover button's image and the pop-up menu button's keys.

#include "toolkit/ButtonRules.h"

#include <gtest/gtest.h>

using namespace orvane;
using RolloverImageRules::Image;

TEST(ButtonRules, HoverImageOnlyOnAnEnabledTrackingButtonInTheActiveWindow)
{
    struct Case {
        bool enabled, tracking, active, inside;
        Image image;
    } cases[] = {
        {true, true, true, true, Image::Hover},
        {true, true, false, true, Image::Normal}, // window not active: the normal image stays
        {false, true, true, true, Image::Normal}, // disabled while hovered
        {true, false, true, true, Image::Normal}, // tracking off
        {true, true, true, false, Image::Normal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RolloverImageRules::imageFor(c.enabled, c.tracking, c.active, c.inside), c.image);
}

TEST(ButtonRules, SpaceAndArrowKeysOpenThePopUpMenu)
{
    for (unsigned key : {0x20u, 0xff80u, 0xff52u, 0xff54u, 0xff97u, 0xff99u})
        EXPECT_TRUE(PopupMenuButtonRules::keyOpensMenu(key)) << std::hex << key;
    for (unsigned key : {0xff0du /* Return */, 0x61u /* a */, 0xff51u /* Left */, 0xff53u /* Right */, 0xff1bu /* Escape */})
        EXPECT_FALSE(PopupMenuButtonRules::keyOpensMenu(key)) << std::hex << key;
    EXPECT_FALSE(PopupMenuButtonRules::opensMenu(false));
}
