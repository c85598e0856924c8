// What the find bar shows after each kind of search, and the blocked-popup bar's
// arithmetic.
#include "browser/bars/FindBarStatus.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(FindBarStatus, StatusAndFailureLookFollowTheSearch)
{
    struct Case {
        FindBarStatus status;
        std::string text;
        bool failed;
    };
    // The first argument of forFind is whether a match was found, the second whether the search
    // wrapped. A count of 0 from forFindAll must look just like a failed forFind.
    const std::vector<Case> cases = {
        {FindBarStatus::forEmptyText(), "", false},
        {FindBarStatus::forFind(true, false), "", false},
        {FindBarStatus::forFind(true, true), "Search wrapped", false},
        {FindBarStatus::forFind(false, false), "Not found", true},
        {FindBarStatus::forFind(false, true), "Not found", true}, // a failed search never counts as wrapped
        {FindBarStatus::forFindAll(3), "3 matches", false},
        {FindBarStatus::forFindAll(0), "Not found", true},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the index in the message tells
    // which row broke.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].status.text, cases[i].text) << "case " << i;
        EXPECT_EQ(cases[i].status.failed, cases[i].failed) << "case " << i;
    }
}

TEST(PopupBlockedBarLayout, MessageKeepsItsMarginAndAMinimumWidth)
{
    // 400 - 30 - 20 = 350.
    EXPECT_EQ(PopupBlockedBarLayout::messageWidth(400, 30, 20), 350);
    // The same subtraction would leave only 50 here, so the minimum applies instead.
    EXPECT_EQ(PopupBlockedBarLayout::messageWidth(100, 30, 20), 70);
    // The padding counts above and below: 6 + 17 + 6 = 29.
    EXPECT_EQ(PopupBlockedBarLayout::barHeight(6, 17), 29);
    EXPECT_EQ(PopupBlockedBarLayout::centredY(29, 20), 4); // 4.5 truncated
}
