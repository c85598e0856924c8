/*
 * Checks the rules behind the search engine editor by plain calls, with no window or engine list
 * behind them. Names, selections and row counts go in as arguments, and the answers say whether a
 * rename, command or drop may go ahead and what order a drop gives.
 */
#include "browser/search/SearchEngineEditorRules.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::SearchEngineEditorRules;

TEST(SearchEngineEditorRules, RenamingNeverMakesEmptyOrDoubledNames)
{
    const std::vector<std::string> names = {"A", "B", "C"};
    EXPECT_EQ(renameOutcome(names, 0, "Z"), Rename::Rename);
    EXPECT_EQ(renameOutcome(names, 0, "B"), Rename::NameTaken);
    EXPECT_EQ(renameOutcome(names, 0, ""), Rename::Nothing);
    // Keeping its own name is no clash with itself, so the answer is Nothing, not NameTaken.
    EXPECT_EQ(renameOutcome(names, 0, "A"), Rename::Nothing);
    EXPECT_EQ(renameOutcome(names, 7, "Z"), Rename::Nothing);
}

TEST(SearchEngineEditorRules, CommandsFollowTheSelection)
{
    const std::vector<std::string> names = {"A", "B", "C"};
    EXPECT_FALSE(canMakeDefault({0}, names, "A")); // already preferred
    EXPECT_TRUE(canMakeDefault({1}, names, "A"));
    EXPECT_FALSE(canMakeDefault({1, 2}, names, "A"));
    EXPECT_FALSE(canRemove(0));
    EXPECT_TRUE(canRemove(2));
    EXPECT_TRUE(canEdit(1));
    EXPECT_FALSE(canEdit(2));
    EXPECT_TRUE(wouldRemoveAll(3, 3));
    EXPECT_FALSE(wouldRemoveAll(2, 3));
}

TEST(SearchEngineEditorRules, DraggedRowsMoveBeforeTheDropRowAndStaySelected)
{
    // Rows 0 and 1 dropped below row 3 (before row 4) of four... and before row 3.
    EXPECT_EQ(orderAfterMove({0, 1}, 3, 4), (std::vector<std::size_t>{2, 0, 1, 3}));
    // The drop row is counted before the move. Both dragged rows lie above row 3, so the block
    // starts at 3 - 2 = 1.
    auto r = acceptDrop({0, 1}, 3, true, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->firstSelectedRow, 1u);
    EXPECT_EQ(r->selectedCount, 2u);
    EXPECT_EQ(orderAfterMove({3}, 0, 4), (std::vector<std::size_t>{3, 0, 1, 2}));
    EXPECT_EQ(acceptDrop({3}, 0, true, 4)->firstSelectedRow, 0u);
    // A drop row equal to the row count means the end of the list; 5 of 4 is refused below.
    EXPECT_EQ(orderAfterMove({1}, 4, 4), (std::vector<std::size_t>{0, 2, 3, 1}));
    // Refused: on a row, past the end, a negative row, nothing dragged, a row outside the list.
    EXPECT_FALSE(acceptDrop({0}, 2, false, 4));
    EXPECT_FALSE(acceptDrop({0}, 5, true, 4));
    EXPECT_FALSE(acceptDrop({0}, -1, true, 4));
    EXPECT_FALSE(acceptDrop({}, 1, true, 4));
    EXPECT_FALSE(acceptDrop({4}, 1, true, 4));
}
