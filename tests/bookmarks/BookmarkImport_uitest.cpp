// Import and export through the real dialog and panels: the file chooser is
// answered by the panel's answer hook and alerts by the alert hook; every file
// is made by the test.

#include "BookmarkTestSupport.h"

#include "bookmarks/ui/BookmarkImportDlgController.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/FilePanel.h"

#include <gtk/gtk.h>

using namespace orvane;
using namespace orvane::test;

namespace {

// The folder, separator, keyword and description here reappear one by one in the tree that
// ImportsChosenFilesOfEachFormat expects, so text and expectation have to change together.
const std::string kHTML = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
                          "<DT><H3>News</H3>\n<DL><p>\n<DT><A HREF=\"http://news.example/\">News Site</A>\n</DL><p>\n"
                          "<HR>\n<DT><A HREF=\"http://a.example/\" SHORTCUTURL=\"a\">A</A>\n<DD>About A\n</DL><p>\n";

// The lone "-" closes the folder, which puts Tracker inside Work, and SHORT NAME comes back as the
// bookmark's keyword "t".
const std::string kOpera = "Opera Hotlist version 2.0\nOptions: encoding = utf8, version=3\n\n"
                           "#FOLDER\n\tNAME=Work\n\n"
                           "#URL\n\tNAME=Tracker\n\tURL=http://tracker.example/\n\tSHORT NAME=t\n\n"
                           "-\n\n";

std::string safariPlist()
{
    Value leaf = Value::dictionary({{"WebBookmarkType", Value("WebBookmarkTypeLeaf")},
                                    {"URLString", Value("http://s.example/")},
                                    {"URIDictionary", Value::dictionary({{"title", Value("S")}})}});
    // WebBookmarkAutoTab is what makes the imported "Reading" folder a tab group; the test checks
    // isGroup() for it.
    Value list = Value::dictionary({{"WebBookmarkType", Value("WebBookmarkTypeList")},
                                    {"Title", Value("Reading")},
                                    {"WebBookmarkAutoTab", Value(true)},
                                    {"Children", Value::array({leaf})}});
    // The outer list has no title and yields no folder of its own: its children land directly in
    // the new collection, so the import holds one item, "Reading".
    return PropertyList::toXML(Value::dictionary({{"WebBookmarkType", Value("WebBookmarkTypeList")},
                                                  {"Children", Value::array({list})}}))
        .value();
}

// Leaves out the folder's own title, so an imported collection can be compared by content even
// though the import gave it another name.
Value childShapes(const BookmarkFolder& f)
{
    Array out;
    for (const auto& c : f.children())
        out.push_back(shape(*c));
    return Value(out);
}

// What a Safari property list keeps: folders, titles and addresses.
Value plainShape(const Value& v)
{
    // In a shape a separator is the plain string "---". It is dropped here, since the property
    // list does not keep it and the two sides would otherwise differ in length.
    if (v.isArray()) {
        Array out;
        for (const Value& c : v.asArray())
            if (!(c.isString() && c.asString() == "---"))
                out.push_back(plainShape(c));
        return Value(out);
    }
    if (!v.isDictionary())
        return v;
    // Copies the listed keys only when present, so a missing key stays missing on both sides. For
    // example {title A, url, keyword a, description} becomes {title A, url}.
    Value out{Dictionary{}};
    for (const char* key : {"folder", "title", "url", "group"})
        if (v.has(key))
            out.set(key, v.get(key));
    // Nested folders go through the array branch above, so separators and extra keys are removed
    // at every depth.
    if (v.has("children"))
        out.set("children", plainShape(v.get("children")));
    return out;
}

class BookmarkImportDialogTest : public BookmarkTest {
protected:
    void SetUp() override
    {
        BookmarkTest::SetUp();
        // The result has two layers: the outer optional says that the hook answered, the inner one
        // holds the choice. With panelAnswer unset the hook returns an engaged outer with an empty
        // inner, which is a cancelled panel; a bare std::nullopt would empty the outer layer
        // instead.
        FilePanel::setAnswerHook([this](const FilePanelRequest& request)
                                     -> std::optional<std::optional<FilePanelAnswer>> {
            panels.push_back(request.identifier);
            if (!panelAnswer)
                return std::optional<FilePanelAnswer>();
            return panelAnswer;
        });
        // Keeps each alert as "identifier: message", the form the tests match against, and answers
        // at once so that no alert waits for a user.
        AlertController::setAnswerHook([this](const AlertPanel& panel) -> std::optional<int> {
            alerts.push_back(panel.identifier() + ": " + panel.message());
            return 1;
        });
    }
    void TearDown() override
    {
        // Both hooks capture this fixture, so they must be gone before it is destroyed.
        FilePanel::setAnswerHook(nullptr);
        AlertController::setAnswerHook(nullptr);
        auto& dialog = BookmarkImportDlgController::sharedController();
        // The controller is shared between tests. Left visible, it would satisfy the wait in
        // openDialog() of the next test before that test's dialog was really opened.
        gtk_widget_set_visible(GTK_WIDGET(dialog.window()), FALSE);
        BookmarkTest::TearDown();
    }

    BookmarkImportDlgController& openDialog()
    {
        BookmarkImportDlgController::startImportBookmarks();
        auto& dialog = BookmarkImportDlgController::sharedController();
        EXPECT_TRUE(RunLoop::runUntil([&] { return dialog.isVisible(); }, 10));
        return dialog;
    }

    // Waits until the dialog has reported its import and gone.
    bool waitForImportEnd(BookmarkImportDlgController& dialog)
    {
        // Both conditions are needed: before a button has acted nothing is importing yet, but the
        // dialog is still visible, so the wait cannot end too early. A failed import closes the
        // dialog as well and also ends it.
        return RunLoop::runUntil([&] { return !dialog.isImporting() && !dialog.isVisible(); }, 30);
    }

    // Chooses a file through "Choose File…" and imports it; answers the new collection.
    BookmarkFolderPtr importChosenFile(const std::string& path)
    {
        auto& m = BookmarkManager::sharedBookmarkManager();
        // The count before the import is also the index at which the new collection must appear,
        // as imports are added last.
        std::size_t before = m.bookmarkRoot()->count();
        // Has to be set before the dialog is used, because the hook reads it at the moment the
        // panel is asked for.
        panelAnswer = FilePanelAnswer{path, 0};
        // The list of panels grows over a whole test, so the wait below compares with this start
        // value; on a third import it waits for the third entry.
        std::size_t asked = panels.size();
        auto& dialog = openDialog();
        auto titles = dialog.listTitles();
        EXPECT_EQ(titles.back(), "Choose File…");
        // With a browser entry above it, this changes the selection, and that change opens the
        // panel. As the only item it is already selected, so nothing changes and the Import button
        // has to be used.
        gtk_drop_down_set_selected(GTK_DROP_DOWN(dialog.browserListButton()), guint(titles.size() - 1));
        if (titles.size() == 1) // the only item: Import opens the panel
            gtk_widget_activate(dialog.importButton());
        // A button acts once its pressed look has shown.
        EXPECT_TRUE(RunLoop::runUntil([&] { return panels.size() > asked; }, 10));
        EXPECT_TRUE(waitForImportEnd(dialog));
        // Answers null when the tree did not grow by exactly one collection, which is how a caller
        // sees a failed import.
        if (m.bookmarkRoot()->count() != before + 1)
            return nullptr;
        return std::static_pointer_cast<BookmarkFolder>(m.bookmarkRoot()->objectAtIndex(before));
    }

    // Unset means that the panel is cancelled. importChosenFile() overwrites it, so a test sets it
    // again before each later export.
    std::optional<FilePanelAnswer> panelAnswer;
    std::vector<std::string> panels;
    std::vector<std::string> alerts;
};

// An HTML file, a property list and an Opera hotlist, each chosen in the panel,
// come in as new collections; undo takes the last one back in one step.
TEST_F(BookmarkImportDialogTest, ImportsChosenFilesOfEachFormat)
{
    auto& m = loadedManager();
    std::string dir = makeTempDir("files");

    auto html = importChosenFile(writeFile(dir + "/exported.html", kHTML));
    ASSERT_TRUE(html);
    EXPECT_EQ(html->title(), "Imported Bookmarks");
    // Order counts here: folder, separator, bookmark, as in the file. SHORTCUTURL arrives as the
    // keyword and the DD text as the description.
    EXPECT_EQ(childShapes(*html),
              Value::array({Value::dictionary({{"folder", Value("News")},
                                               {"children", Value::array({Value::dictionary(
                                                                {{"title", Value("News Site")},
                                                                 {"url", Value("http://news.example/")}})})}}),
                            Value("---"),
                            Value::dictionary({{"title", Value("A")},
                                               {"url", Value("http://a.example/")},
                                               {"keyword", Value("a")},
                                               {"description", Value("About A")}})}));

    auto plist = importChosenFile(writeFile(dir + "/Bookmarks.plist", safariPlist()));
    ASSERT_TRUE(plist);
    ASSERT_EQ(plist->count(), 1u);
    auto reading = std::static_pointer_cast<BookmarkFolder>(plist->objectAtIndex(0));
    EXPECT_EQ(reading->title(), "Reading");
    EXPECT_TRUE(reading->isGroup());

    auto opera = importChosenFile(writeFile(dir + "/bookmarks.adr", kOpera));
    ASSERT_TRUE(opera);
    EXPECT_EQ(shape(*opera->objectAtIndex(0)),
              Value::dictionary({{"folder", Value("Work")},
                                 {"children", Value::array({Value::dictionary({{"title", Value("Tracker")},
                                                                               {"url", Value("http://tracker.example/")},
                                                                               {"keyword", Value("t")}})})}}));
    // One panel for each import, none asked twice.
    EXPECT_EQ(panels, (std::vector<std::string>{"ImportBookmarks", "ImportBookmarks", "ImportBookmarks"}));
    EXPECT_TRUE(alerts.empty());

    std::size_t count = m.bookmarkRoot()->count();
    ASSERT_TRUE(m.undoManager()->canUndo());
    EXPECT_EQ(m.undoManager()->undoActionName(), "Import Bookmarks");
    m.undoManager()->undo();
    EXPECT_EQ(m.bookmarkRoot()->count(), count - 1);
    // Compares the object itself. If count was 6, undo leaves 5 and the last index is 4, which is
    // count - 2: the Opera import is gone and the property list import before it is untouched.
    EXPECT_EQ(m.bookmarkRoot()->objectAtIndex(count - 2), plist);
}

// A browser's known file is listed first and selected; Import names the new
// collection after the browser. Cancelling the panel imports nothing.
TEST_F(BookmarkImportDialogTest, KnownFileEntryAndCancelledPanel)
{
    auto& m = loadedManager();
    // Must exist before the dialog opens for the entry to be offered.
    writeFile(Paths::homeDir() + "/.opera/bookmarks.adr", kOpera);
    auto& dialog = openDialog();
    EXPECT_EQ(dialog.listTitles(), (std::vector<std::string>{"Opera", "Choose File…"}));
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(dialog.browserListButton())), 0u);
    std::size_t before = m.bookmarkRoot()->count();
    gtk_widget_activate(dialog.importButton());
    ASSERT_TRUE(RunLoop::runUntil([&] { return m.bookmarkRoot()->count() == before + 1; }, 30));
    ASSERT_TRUE(waitForImportEnd(dialog));
    // A chosen file gets the general title "Imported Bookmarks"; a known file is titled after its
    // entry.
    EXPECT_EQ(m.bookmarkRoot()->objectAtIndex(before)->title(), "Imported Opera Bookmarks");
    EXPECT_TRUE(panels.empty());

    // "Choose File…" with the panel cancelled: back to the first entry, nothing read.
    panelAnswer.reset();
    // Returns the same shared controller, so the dialog reference from above stays usable.
    openDialog();
    gtk_drop_down_set_selected(GTK_DROP_DOWN(dialog.browserListButton()), 1);
    ASSERT_TRUE(RunLoop::runUntil([&] { return panels.size() == 1; }, 10));
    // The result is not checked here, since the comparison that follows reports the index actually
    // selected.
    RunLoop::runUntil([&] { return gtk_drop_down_get_selected(GTK_DROP_DOWN(dialog.browserListButton())) == 0; }, 10);
    EXPECT_EQ(gtk_drop_down_get_selected(GTK_DROP_DOWN(dialog.browserListButton())), 0u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isImporting());
    EXPECT_EQ(m.bookmarkRoot()->count(), before + 1);
    gtk_widget_activate(dialog.cancelButton());
    EXPECT_TRUE(RunLoop::runUntil([&] { return !dialog.isVisible(); }, 10));
}

// A file no reader takes: the alert names it and the tree is unchanged. A file
// nested deeper than can be stored comes in flattened, and an alert says so.
TEST_F(BookmarkImportDialogTest, ProblemsAreToldInAnAlert)
{
    auto& m = loadedManager();
    std::size_t before = m.bookmarkRoot()->count();
    EXPECT_FALSE(importChosenFile(writeFile(makeTempDir("files") + "/broken.html", "")));
    ASSERT_EQ(alerts.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(alerts[0].rfind("ImportFailureTitle: ", 0), 0u) << alerts[0];
    EXPECT_NE(alerts[0].find("“broken.html”"), std::string::npos) << alerts[0];
    EXPECT_EQ(m.bookmarkRoot()->count(), before);
    EXPECT_FALSE(BookmarkImportDlgController::sharedController().showsProgressView());

    // The lists are never closed, so the reader also has to cope with the text ending inside 93
    // open folders. 93 levels against a limit of 90 gives the 3 merged folders named in the alert.
    std::string deep;
    for (int i = 0; i < 93; ++i)
        deep += "<DT><H3>level" + std::to_string(i) + "</H3>\n<DL><p>\n";
    deep += "<DT><A HREF=\"http://bottom.example/\">bottom</A>\n";
    auto folder = importChosenFile(writeFile(makeTempDir("files") + "/deep.html", deep));
    ASSERT_TRUE(folder);
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[1],
              "ImportLimitsTitle: 3 folders nested more than 90 levels deep were merged into the folder above them.");
    // Flattening moves items up and drops none: the bottom bookmark survives.
    EXPECT_EQ(folder->allChildBookmarks().size(), 1u);
}

// Export through the save panel in either format, then import the file again:
// the same bookmarks come back.
TEST_F(BookmarkImportDialogTest, ExportThenImportGivesTheSameTree)
{
    auto& m = loadedManager();
    auto menu = m.bookmarkMenuFolder();
    auto bar = m.toolbarFolder();
    auto news = menu->addBookmarkFolder("News", 0, false);
    news->appendChild(bm("Daily", "http://daily.example/"));
    // The "&" in the address has to be escaped in both formats and must come back unchanged.
    auto a = bm("A", "http://a.example/?x=1&y=2");
    a->setShortcut("a");
    a->setItemDescription("About A");
    menu->appendChild(a);
    menu->appendChild(Bookmark::separator());
    auto group = bar->addBookmarkFolder("Morning", 0, true);
    group->appendChild(bm("Mail", "http://mail.example/"));
    bar->appendChild(bm("Bar item", "http://bar.example/"));
    auto user = BookmarkFolder::bookmarkFolderWithTitle("Projects");
    user->appendChild(bm("Plan", "http://plan.example/"));
    m.bookmarkRoot()->appendChild(user);

    // The collections that are written: all but the smart ones.
    std::vector<BookmarkFolderPtr> stored;
    for (const auto& c : m.bookmarkRoot()->children())
        if (!static_cast<BookmarkFolder&>(*c).isSmartFolder())
            stored.push_back(std::static_pointer_cast<BookmarkFolder>(c));
    // The bookmarks menu, the toolbar and "Projects".
    ASSERT_EQ(stored.size(), 3u);

    std::string dir = makeTempDir("export");
    panelAnswer = FilePanelAnswer{dir + "/bookmarks.html", 0};
    exportBookmarks(nullptr);
    ASSERT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(dir + "/bookmarks.html"); }, 10));
    // Checked before the import below adds its own panel to the list.
    EXPECT_EQ(panels, std::vector<std::string>{"ExportBookmarks"});
    auto html = importChosenFile(dir + "/bookmarks.html");
    ASSERT_TRUE(html);
    // Each exported collection becomes a folder inside the one imported collection, in the same
    // order, so index i matches on both sides.
    ASSERT_EQ(html->count(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(shape(*html->objectAtIndex(i)), shape(*stored[i])) << stored[i]->title();

    // The property list keeps no separators, keywords or descriptions.
    panelAnswer = FilePanelAnswer{dir + "/bookmarks.plist", 1};
    exportBookmarks(nullptr);
    ASSERT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(dir + "/bookmarks.plist"); }, 10));
    // Tells an export that wrote no readable property list apart from an import that fails to read
    // it.
    ASSERT_TRUE(PropertyList::readFile(dir + "/bookmarks.plist"));
    auto plist = importChosenFile(dir + "/bookmarks.plist");
    ASSERT_TRUE(plist);
    // The imported collection from the HTML file was exported too; it comes last.
    ASSERT_EQ(plist->count(), stored.size() + 1);
    // Only contents are compared, since childShapes() leaves out the collections' own titles, and
    // the extra last collection is not visited.
    for (std::size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(plainShape(childShapes(static_cast<BookmarkFolder&>(*plist->objectAtIndex(i)))),
                  plainShape(childShapes(*stored[i])))
            << stored[i]->title();
    EXPECT_TRUE(alerts.empty());
}

} // namespace
