// The reading list in a real browser window (a process of its own: the library is
// one per process): a damaged copy is reported, not shown; deleting has undo; Retry
// asks for the live page first.

#include "browser/window/ReadingListWindowFixture.h"

#include "platform/UndoManager.h"

TEST_F(ReadingList, ReportsADamagedCopyAndDeletesWithUndo)
{
    ASSERT_TRUE(load("/tides"));
    window->commands()->performCommand("addPageToReadingList:", nullptr);
    ASSERT_TRUE(allSaved(1)) << describe();
    ASSERT_TRUE(load("/boats"));
    window->commands()->performCommand("addPageToReadingList:", nullptr);
    ASSERT_TRUE(allSaved(2));

    // One byte of the copy changed on disk: reported, not shown.
    const auto& boats = sidebar()->entries()[0];
    std::string id = boats.at("id").asString();
    std::string file = PreferenceManager::sharedInstance().profilePath() + "/ReadingList/Snapshots/" + boats.at("snapshot").asString() + ".webarchive";
    std::string bytes;
    ASSERT_TRUE(FileUtil::readFile(file, bytes));
    bytes[bytes.size() / 2] ^= 1;
    ASSERT_TRUE(FileUtil::writeFileAtomically(file, bytes));
    sidebar()->selectEntries({id});
    sidebar()->openSaved();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "The saved copy is missing or damaged. It has not been replaced with the live page.");
    RunLoop::runFor(0.3);
    EXPECT_TRUE(sidebar()->readerWindows().empty());
    EXPECT_EQ(sidebar()->entries()[0].at("state").asString(), "unavailable");

    // Deleting both and undoing brings both back in one step; redo deletes them
    // again. Both are the window's (the bookmarks') undo manager's.
    std::vector<std::string> both;
    for (const auto& e : sidebar()->entries())
        both.push_back(e.at("id").asString());
    sidebar()->selectEntries(both);
    sidebar()->deleteSelected();
    EXPECT_TRUE(sidebar()->entries().empty());
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(sidebar()->emptyNote())), "Add the current page to save it here.");
    UndoManager* undo = window->windowWillReturnUndoManager();
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo, BookmarkManager::sharedBookmarkManager().undoManager());
    EXPECT_EQ(undo->undoActionName(), "Delete Reading List Items");
    undo->undo();
    EXPECT_EQ(sidebar()->entries().size(), 2u);
    EXPECT_EQ(undo->redoActionName(), "Delete Reading List Items");
    undo->redo();
    EXPECT_TRUE(sidebar()->entries().empty());

    // Retrying while the front tab shows another address only explains.
    undo->undo();
    ASSERT_EQ(sidebar()->entries().size(), 2u);
    alerts.clear();
    for (const auto& e : sidebar()->entries())
        if (e.at("title").asString() == "Tide tables")
            sidebar()->selectEntries({e.at("id").asString()});
    sidebar()->retry();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Open the live page before retrying");

    // Hiding the pane through the window's command.
    window->commands()->performCommand("toggleReadingList:", nullptr);
    EXPECT_FALSE(window->readingListIsVisible());
}
