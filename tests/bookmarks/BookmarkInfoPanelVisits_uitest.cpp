// The info panel's visits in a real window: a bookmark's last visit and visit
// count on the panel's second tab, following the bookmark while it is shown,
// and the Clear button forgetting both; a folder has no visits tab. Closing
// the panel keeps a bookmark's edited fields only while their tab is the one
// shown, and a folder's keyword only when the folder is a tab group.
#include "BookmarkTestSupport.h"

#include "bookmarks/BookmarkViewRules.h"
#include "bookmarks/ui/BookmarkInfoController.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "support/RealPointer.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

std::string labelText(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }

bool clickCenter(GtkWidget* w)
{
    return RealPointer::click(w, gtk_widget_get_width(w) / 2.0, gtk_widget_get_height(w) / 2.0, 1);
}

// Closes the panel the way its close button does.
void closePanel(BookmarkInfoController& panel)
{
    gtk_window_close(panel.window());
    RunLoop::runUntil([&] { return !panel.isVisible(); }, 5);
}

} // namespace

TEST(BookmarkInfoPanelVisits, VisitsTabShowsFollowsAndClearsTheBookmarksVisits)
{
    if (!RealPointer::available())
        GTEST_SKIP() << "no X display with XTest";
    ensureGtk();
    auto root = BookmarkFolder::bookmarkFolderWithTitle("Collection");
    auto folder = BookmarkFolder::bookmarkFolderWithTitle("Reading");
    root->appendChild(folder);
    const Date visited{1772000000};
    auto bookmark = Bookmark::bookmarkWithTitle("Daily", "http://daily.example/", visited);
    bookmark->setVisitCount(7);
    folder->appendChild(bookmark);

    BookmarkInfoController& panel = BookmarkInfoController::sharedBookmarkInfoController();
    panel.setBookmark(bookmark);
    panel.showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(panel.window())); }, 5));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(panel.window()), 5));
    GtkNotebook* tabs = GTK_NOTEBOOK(panel.tabView());
    EXPECT_TRUE(gtk_notebook_get_show_tabs(tabs));
    EXPECT_FALSE(panel.isVisitsTabSelected());

    // A click on the visits tab shows them.
    GtkWidget* visitsTabLabel = gtk_notebook_get_tab_label(tabs, gtk_notebook_get_nth_page(tabs, 1));
    ASSERT_TRUE(clickCenter(visitsTabLabel));
    ASSERT_TRUE(RunLoop::runUntil([&] { return panel.isVisitsTabSelected(); }, 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(panel.clearNumberVisitsButton()); }, 5));
    EXPECT_EQ(labelText(panel.numberVisitsField()), "7");
    EXPECT_EQ(labelText(panel.lastVisitField()), BookmarkViewRules::lastVisitText(visited));
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(panel.window()), 5));
    EXPECT_FALSE(saveScreenshot(GTK_WIDGET(panel.window()), "bookmark-info-visits.png").empty());

    // A visit while the panel shows the bookmark: the fields follow.
    const Date later{visited.secondsSince1970 + 86400 * 3};
    bookmark->setLastVisit(later);
    bookmark->setVisitCount(8);
    EXPECT_EQ(labelText(panel.numberVisitsField()), "8");
    EXPECT_EQ(labelText(panel.lastVisitField()), BookmarkViewRules::lastVisitText(later));

    // Clear forgets both, in the bookmark and on screen.
    ASSERT_TRUE(clickCenter(panel.clearNumberVisitsButton()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return bookmark->visitCount() == 0; }, 5));
    EXPECT_FALSE(bookmark->lastVisit().has_value());
    EXPECT_EQ(labelText(panel.numberVisitsField()), "0");
    EXPECT_EQ(labelText(panel.lastVisitField()), localizedString("BookmarkVisitedNever"));

    // Closing while the visits tab is shown leaves the properties alone…
    gtk_editable_set_text(GTK_EDITABLE(panel.nameField()), "Weekly");
    closePanel(panel);
    EXPECT_EQ(bookmark->title(), "Daily");
    // …and with the properties tab shown they are kept.
    panel.setBookmark(bookmark);
    panel.selectVisitsTab(false);
    panel.showWindow();
    gtk_editable_set_text(GTK_EDITABLE(panel.nameField()), "Weekly");
    closePanel(panel);
    EXPECT_EQ(bookmark->title(), "Weekly");

    // A folder shows its properties alone; its keyword is kept only for a tab group.
    panel.setBookmark(bookmark);
    panel.selectVisitsTab(true);
    panel.setBookmark(folder);
    panel.showWindow();
    EXPECT_FALSE(gtk_notebook_get_show_tabs(tabs));
    EXPECT_FALSE(panel.isVisitsTabSelected());
    EXPECT_FALSE(gtk_widget_get_visible(gtk_notebook_get_nth_page(tabs, 1)));
    gtk_editable_set_text(GTK_EDITABLE(panel.shortcutField()), "rd");
    gtk_editable_set_text(GTK_EDITABLE(panel.nameField()), "Papers");
    closePanel(panel);
    EXPECT_EQ(folder->title(), "Papers");
    EXPECT_EQ(folder->shortcut(), "");
    folder->setIsGroup(true);
    panel.setBookmark(folder);
    panel.showWindow();
    gtk_editable_set_text(GTK_EDITABLE(panel.shortcutField()), "rd");
    closePanel(panel);
    EXPECT_EQ(folder->shortcut(), "rd");

    // Nothing shown: no visits, nothing to clear.
    panel.setBookmark(nullptr);
    EXPECT_EQ(labelText(panel.numberVisitsField()), "0");
    EXPECT_FALSE(gtk_widget_get_sensitive(panel.clearNumberVisitsButton()));
}
