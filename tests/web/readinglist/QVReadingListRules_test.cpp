/*
 * Checks the rules that turn reading-list entries into row texts, notes and the enabled state of
 * commands. They are called with hand-made dictionaries, so neither a database nor a window has to
 * be set up. An entry counts as saved through its "snapshot" key, and absent keys are part of what
 * is checked. The first test changes one dictionary step by step, so its expectations depend on
 * their order.
 */
#include "web/readinglist/QVReadingListRules.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvane;
using C = QVReadingListRules::Command;

TEST(QVReadingListRules, RowTexts)
{
    EXPECT_EQ(QVReadingListRules::stateText("pending"), "Waiting to capture");
    EXPECT_EQ(QVReadingListRules::stateText("capturing"), "Capture requested…");
    EXPECT_EQ(QVReadingListRules::stateText("ready"), "Saved copy");
    EXPECT_EQ(QVReadingListRules::stateText("failed"), "Capture failed — retry");
    EXPECT_EQ(QVReadingListRules::stateText("unavailable"), "Copy missing or damaged");
    // An unknown state is passed through as it is, not blanked or rejected.
    EXPECT_EQ(QVReadingListRules::stateText("odd"), "odd");
    Dictionary e{{"title", "Tides"}, {"url", "http://harbour.test/t"}, {"read", 0}, {"star", 1}, {"error", ""}, {"added", 0.0}};
    EXPECT_EQ(QVReadingListRules::titleLine(e), "• ★ Tides");
    e["read"] = 1;
    e["star"] = 0;
    EXPECT_EQ(QVReadingListRules::titleLine(e), "Tides");
    // rfind with position 0 is a test for a prefix: the date after the separator is left open
    // here.
    EXPECT_EQ(QVReadingListRules::detailLine(e).rfind("harbour.test · ", 0), 0u);
    EXPECT_EQ(QVReadingListRules::toolTip(e), "http://harbour.test/t");
    // An error takes the place of the address in the tool tip, while liveURL keeps answering the
    // address.
    e["error"] = "Capture failed.";
    EXPECT_EQ(QVReadingListRules::toolTip(e), "Capture failed.");
    EXPECT_EQ(QVReadingListRules::liveURL(e), "http://harbour.test/t");
    e["finalURL"] = "http://harbour.test/final";
    EXPECT_EQ(QVReadingListRules::liveURL(e), "http://harbour.test/final");
    EXPECT_EQ(QVReadingListRules::emptyNote(""), "Add the current page to save it here.");
    EXPECT_EQ(QVReadingListRules::emptyNote("x"), "No saved pages match your search.");
    EXPECT_EQ(QVReadingListRules::readerNoteLine(3), "Partial copy: 3 resource references were not captured.");
    EXPECT_EQ(QVReadingListRules::readerNoteLine(0), "Saved copy. Unloaded or interactive content may be missing.");
}

TEST(QVReadingListRules, TimesOutOfTheCalendarShowNoDate)
{
    // A damaged or hostile library can hold any number as the times of an entry.
    for (double seconds : {1e300, -1e300, 1e19, -1e19, 253402300800.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(seconds);
        Dictionary e{{"url", "http://harbour.test/t"}, {"added", seconds}, {"captured", seconds}};
        // Only the date drops out; the host and the separator stay, so the line keeps its shape.
        EXPECT_EQ(QVReadingListRules::detailLine(e), "harbour.test · ");
        EXPECT_EQ(QVReadingListRules::readerSavedLine(e, "http://harbour.test/t"), "Saved on  · harbour.test");
    }
    // One second below the 253402300800 refused above, which pins the upper limit from both sides.
    Dictionary e{{"url", "http://harbour.test/t"}, {"added", 253402300799.0}};
    EXPECT_NE(QVReadingListRules::detailLine(e), "harbour.test · ") << "the last second of the year 9999 is a date";
}

TEST(QVReadingListRules, CommandsFollowTheSelection)
{
    Dictionary saved{{"snapshot", "S"}, {"url", "http://a.test/"}};
    Dictionary unsaved{{"url", "http://b.test/"}, {"finalURL", "http://b.test/final"}};
    struct Case {
        std::vector<Dictionary> selected;
        bool openSaved, retry, other, openButton, retryButton;
    } cases[] = {
        {{}, false, false, false, false, false},
        {{saved}, true, false, true, true, false},
        {{unsaved}, false, true, true, false, true},
        {{unsaved, saved}, false, false, true, false, true}, // the Retry button retries the first
        {{saved, unsaved}, true, false, true, true, false},
    };
    // The menu's Retry needs exactly one unsaved entry, while the buttons go by the first of the
    // selection: {unsaved, saved} disables the menu item but enables the button.
    for (const auto& c : cases) {
        EXPECT_EQ(QVReadingListRules::menuItemEnabled(C::OpenSaved, c.selected), c.openSaved);
        EXPECT_EQ(QVReadingListRules::menuItemEnabled(C::Retry, c.selected), c.retry);
        EXPECT_EQ(QVReadingListRules::menuItemEnabled(C::Delete, c.selected), c.other);
        EXPECT_EQ(QVReadingListRules::openButtonEnabled(c.selected), c.openButton);
        EXPECT_EQ(QVReadingListRules::retryButtonEnabled(c.selected), c.retryButton);
    }
    // Either the address first added or the one it ended at is accepted as the page to retry from.
    EXPECT_TRUE(QVReadingListRules::retryMatchesPage(unsaved, "http://b.test/final"));
    EXPECT_TRUE(QVReadingListRules::retryMatchesPage(unsaved, "http://b.test/"));
    EXPECT_FALSE(QVReadingListRules::retryMatchesPage(saved, "http://b.test/"));
    // The filter is the segment less one: 0 gives -1, which sets no condition, and 2 gives 1, the
    // read entries.
    EXPECT_EQ(QVReadingListRules::readFilterForSegment(0), -1);
    EXPECT_EQ(QVReadingListRules::readFilterForSegment(2), 1);
}
