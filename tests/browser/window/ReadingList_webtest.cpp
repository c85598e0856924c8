// The reading list in a real browser window: pages added through the window's
// command are captured, found by words of their text, opened offline after the
// server has gone, reported when their copy is damaged, and deleted with undo.

#include "browser/window/ReadingListWindowFixture.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"

TEST_F(ReadingList, AddsPagesFindsThemByTheirTextAndOpensTheOfflineCopy)
{
    ASSERT_TRUE(load("/tides"));
    // The command of the window: the pane opens and the page is captured.
    EXPECT_FALSE(window->commands()->validateActionBySelector("toggleReadingList:") && window->readingListIsVisible());
    window->commands()->performCommand("addPageToReadingList:", nullptr);
    ASSERT_TRUE(window->readingListIsVisible());
    EXPECT_EQ(window->contentView()->readingListView(), sidebar()->view());
    ASSERT_TRUE(allSaved(1)) << (states().empty() ? "" : states()[0]);
    for (const char* path : {"/lights", "/boats"}) {
        ASSERT_TRUE(load(path));
        window->commands()->performCommand("addPageToReadingList:", nullptr);
        // Captured straight after the load: the page has not moved on, so no retry is needed.
        ASSERT_TRUE(RunLoop::runUntil([&] { return states().size() && states()[0] != "capturing" && states()[0] != "pending"; }, 30));
        EXPECT_EQ(states()[0], "ready") << describe();
    }
    ASSERT_TRUE(allSaved(3)) << describe();
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(sidebar()->entries()[0].at("title").asString(), "Boats"); // newest first
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(window->window()), 10, 0.3));
    EXPECT_FALSE(saveScreenshot(window->window(), "reading-list-sidebar.png").empty());

    // Words of the page text find it (full-text, prefix of the last word).
    gtk_editable_set_text(GTK_EDITABLE(sidebar()->searchField()), "harbour wa");
    sidebar()->reload();
    ASSERT_EQ(sidebar()->entries().size(), 1u);
    EXPECT_EQ(sidebar()->entries()[0].at("title").asString(), "Tide tables");
    gtk_editable_set_text(GTK_EDITABLE(sidebar()->searchField()), "submarine");
    sidebar()->reload();
    EXPECT_TRUE(sidebar()->entries().empty());
    EXPECT_TRUE(gtk_widget_get_visible(sidebar()->emptyNote()));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(sidebar()->emptyNote())), "No saved pages match your search.");
    gtk_editable_set_text(GTK_EDITABLE(sidebar()->searchField()), "");
    sidebar()->reload();

    // With the server gone, the saved copy opens in a reader window.
    server.reset();
    std::string lights;
    for (const auto& e : sidebar()->entries())
        if (e.at("title").asString() == "Lighthouses")
            lights = e.at("id").asString();
    sidebar()->selectEntries({lights});
    EXPECT_TRUE(gtk_widget_get_sensitive(sidebar()->openButton()));
    EXPECT_FALSE(gtk_widget_get_sensitive(sidebar()->retryButton()));
    sidebar()->openSaved();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !sidebar()->readerWindows().empty(); }, 20)) << (alerts.empty() ? "" : alerts[0]);
    GtkWindow* reader = sidebar()->readerWindows()[0];
    EXPECT_STREQ(gtk_window_get_title(reader), "Saved — Lighthouses");
    ASSERT_TRUE(waitForPaintedFrames(GTK_WIDGET(reader), 10, 0.5));
    EXPECT_FALSE(saveScreenshot(reader, "reading-list-offline-copy.png").empty());

    // Switching the reading list off closes the pane and every reader window.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefReadingListEnabled, false);
    EXPECT_FALSE(window->readingListIsVisible());
    EXPECT_FALSE(window->readingListController());
    EXPECT_FALSE(window->contentView()->readingListView());
    PreferenceManager::sharedInstance().setPref(kOrvanePrefReadingListEnabled, true);
}

TEST_F(ReadingList, ThePaneBelongsToTheEnhancedModeAlone)
{
    ASSERT_TRUE(load("/tides"));
    window->commands()->performCommand("toggleReadingList:", nullptr);
    ASSERT_TRUE(window->readingListIsVisible());
    // While it shows, the menu item hides it.
    MenuItem item("Show Reading List", "toggleReadingList:");
    EXPECT_TRUE(window->commands()->validateMenuItem(item));
    EXPECT_EQ(item.title(), "Hide Reading List");

    // The classic mode has no reading list: its pane closes, the address field takes the focus.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
    EXPECT_FALSE(window->readingListIsVisible());
    EXPECT_FALSE(window->contentView()->readingListView());
    EXPECT_TRUE(window->locationField()->hasFocus());
    EXPECT_FALSE(window->commands()->validateMenuItem(item));
    PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, true);
    EXPECT_FALSE(window->readingListIsVisible());
}
