// The Edit menu's commands in a real browser window with the application
// menus attached: they go to what has the focus — the page, the address field,
// the bookmark manager's outline — and validate by what it can do now.
#include "app/ApplicationMenus.h"
#include "app/ui/ApplicationMenusController.h"
#include "bookmarks/BookmarkManager.h"
#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/manager/ui/BookmarkViewController.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/RunLoop.h"
#include "platform/UndoManager.h"
#include "platform/ui/PasteboardBridge.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/ExtendedListViewWidget.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

struct EditMenu : ::testing::Test {
    LoopbackServer server;
    BookmarkFolderPtr news;
    BrowserWindowController* c = nullptr;
    ApplicationMenus* menus = nullptr;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/text", HttpResponse{200, {}, "<title>Text</title><body><p id=p>orange juice</p></body>"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        PreferenceManager::sharedInstance().setPref(kOrvanePrefEnhancedMode, false);
        PasteboardBridge::attachGeneralPasteboard();
        BookmarkManager::destroySharedManagerForTesting();
        auto& m = BookmarkManager::sharedBookmarkManager();
        m.loadBookmarksLoadingSynchronously(true);
        ASSERT_TRUE(m.bookmarksLoaded());
        m.undoManager()->setGroupsByEvent(false);
        news = BookmarkFolder::bookmarkFolderWithTitle("News");
        m.bookmarkMenuFolder()->appendChild(news);
        for (const char* t : {"Daily", "Weekly"})
            news->appendChild(Bookmark::bookmarkWithTitle(t, std::string("http://") + t + ".example/"));
    }

    void TearDown() override
    {
        for (auto* window : BrowserWindowController::allControllers()) {
            RunLoop::runUntil([&] { auto* w = window->browserWrapper(); return !w || (!w->pendingURI() && !w->isBusy()); }, 10);
            window->close();
        }
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
        PasteboardBridge::detachGeneralPasteboard();
        BookmarkManager::destroySharedManagerForTesting();
    }

    // A shown window with the application's menus attached to it.
    void openWindowWithMenus()
    {
        c = BrowserWindowController::create();
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
        auto& controller = ApplicationMenusController::install(nullptr);
        controller.attachToWindow(*c);
        menus = &controller.menus();
    }
    MenuItem* item(const std::string& action) const { return menus->itemWithAction(action); }
    bool validate(const std::string& action) const { return item(action)->menu()->validateItem(*item(action)); }
    bool choose(const std::string& action) const { return item(action)->menu()->performActionForItem(*item(action)); }

    // Waits until the menu's Copy and Cut are enabled as given.
    ::testing::AssertionResult copyAndCutBecome(bool copy, bool cut) const
    {
        if (RunLoop::runUntil([&] { return validate("copy:") == copy && validate("cut:") == cut; }, 5))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "Copy " << validate("copy:") << ", Cut " << validate("cut:");
    }

    static std::optional<std::string> clipboardText(GtkWidget* widget)
    {
        struct Read {
            bool done = false;
            std::optional<std::string> text;
        } read;
        gdk_clipboard_read_text_async(gtk_widget_get_clipboard(widget), nullptr, +[](GObject* source, GAsyncResult* result, gpointer p) {
            auto* r = static_cast<Read*>(p);
            if (char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr)) {
                r->text = t;
                g_free(t);
            }
            r->done = true;
        }, &read);
        RunLoop::runUntil([&] { return read.done; }, 5);
        return read.text;
    }
};

} // namespace

TEST_F(EditMenu, PageAndAddressFieldCopyPasteAndSelectAllThroughTheMenu)
{
    openWindowWithMenus();
    if (HasFatalFailure())
        return;

    c->loadURL(server.url("/text"));
    ASSERT_TRUE(RunLoop::runUntil([&] {
        auto* w = c->browserWrapper();
        return w && !w->pendingURI() && !w->isBusy() && w->currentURI() == server.url("/text");
    }, 15));
    QVBrowserView* view = c->activeBrowserView();
    ASSERT_TRUE(view);
    WebKitWebView* web = view->webView();
    gtk_widget_grab_focus(GTK_WIDGET(web));
    ASSERT_TRUE(RunLoop::runUntil([&] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(c->window()));
        return focus && (focus == view->widget() || gtk_widget_is_ancestor(focus, view->widget()));
    }, 5));

    // Nothing selected in the page: nothing to copy or cut; Select All. The
    // page's editing state reaches the window a moment after the focus does.
    webkit_web_view_evaluate_javascript(web, "getSelection().removeAllRanges()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(RunLoop::runUntil([&] { return !validate("copy:"); }, 5))
        << "selection " << runJavaScript(web, "getSelection().type + ':' + getSelection().toString()").value_or("?")
        << ", active " << runJavaScript(web, "document.activeElement ? document.activeElement.tagName : 'none'").value_or("?")
        << ", copy " << view->canCopy() << ", cut " << view->canCut() << ", paste " << view->canPaste()
        << ", focus " << (gtk_root_get_focus(GTK_ROOT(c->window())) ? G_OBJECT_TYPE_NAME(gtk_root_get_focus(GTK_ROOT(c->window()))) : "none");
    EXPECT_FALSE(validate("cut:"));
    EXPECT_TRUE(validate("selectAll:"));

    // Select All selects the page's text; Copy puts it on the clipboard. The
    // page is not editable: no Cut or Paste.
    EXPECT_TRUE(choose("selectAll:"));
    EXPECT_TRUE(RunLoop::runUntil([&] {
        return runJavaScript(web, "getSelection().toString().trim()") == std::optional<std::string>("orange juice");
    }, 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { return validate("copy:"); }, 5));
    EXPECT_FALSE(validate("cut:"));
    EXPECT_FALSE(validate("paste:"));
    EXPECT_TRUE(choose("copy:"));
    EXPECT_TRUE(RunLoop::runUntil([&] {
        auto text = clipboardText(view->widget());
        return text && text->find("orange juice") != std::string::npos;
    }, 5));

    // Paste into the address field: the field's own clipboard action.
    c->focusURLBar();
    GtkWidget* field = c->locationField()->widget();
    ASSERT_TRUE(RunLoop::runUntil([&] { return validate("paste:"); }, 5));
    gtk_editable_select_region(GTK_EDITABLE(field), 0, -1);
    EXPECT_TRUE(validate("copy:"));
    EXPECT_TRUE(choose("paste:"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(field))).find("orange juice") == 0; }, 5));
    // No selection left in the field after the paste: nothing to copy or cut.
    EXPECT_FALSE(validate("copy:"));
    EXPECT_FALSE(validate("cut:"));
    EXPECT_TRUE(choose("selectAll:"));
    EXPECT_TRUE(validate("cut:"));
}

// Copy is enabled exactly when the focused frame or field has a selection that
// is not empty, Cut only when that selection is also editable.
TEST_F(EditMenu, CopyAndCutFollowTheSelectionOfTheFocusedFrameOrField)
{
    server.handle("/inner", HttpResponse{200, {}, "<body><p>inner words</p></body>"});
    server.handle("/frames", HttpResponse{200, {}, "<title>Frames</title><body><p id=p>orange juice</p>"
        "<iframe id=f src='" + server.localhostURL("/inner") + "'></iframe>"
        "<input id=field value='plain text'><input id=fixed readonly value='read only'>"
        "<input id=secret type=password value='hidden'><div id=notes contenteditable>lemon tea</div></body>"});
    openWindowWithMenus();
    if (HasFatalFailure())
        return;
    c->loadURL(server.url("/frames"));
    ASSERT_TRUE(RunLoop::runUntil([&] {
        auto* w = c->browserWrapper();
        return w && !w->pendingURI() && !w->isBusy() && w->currentURI() == server.url("/frames");
    }, 15));
    QVBrowserView* view = c->activeBrowserView();
    ASSERT_TRUE(view);
    WebKitWebView* web = view->webView();
    gtk_widget_grab_focus(GTK_WIDGET(web));
    auto js = [&](const std::string& script) { return runJavaScript(web, script).value_or("(failed)"); };
    ASSERT_TRUE(RunLoop::runUntil([&] { return js("document.hasFocus()") == "true"; }, 5));

    // Nothing selected.
    EXPECT_TRUE(copyAndCutBecome(false, false));

    // A text field selects its text when it takes the focus (WebKit tells no
    // selection change then). Cut empties it: nothing selected is left.
    js("document.getElementById('field').focus(); 1");
    EXPECT_TRUE(copyAndCutBecome(true, true));
    EXPECT_TRUE(choose("cut:"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return js("document.getElementById('field').value") == ""; }, 5));
    EXPECT_TRUE(RunLoop::runUntil([&] { return clipboardText(view->widget()) == std::optional<std::string>("plain text"); }, 5));
    EXPECT_TRUE(copyAndCutBecome(false, false));

    // Text of the page, which is not editable.
    js("document.activeElement.blur(); getSelection().selectAllChildren(document.getElementById('p')); 1");
    EXPECT_TRUE(copyAndCutBecome(true, false));

    // The focus in the frame of another origin, which has nothing selected. Text
    // the page's script selects in the page is not what Copy would copy then (the
    // page reports its selected text after its selection's state: once the text
    // has come, the state has too).
    js("document.getElementById('f').focus(); 1");
    EXPECT_TRUE(copyAndCutBecome(false, false));
    js("const t = document.getElementById('p').firstChild; getSelection().setBaseAndExtent(t, 0, t, 6); 1");
    ASSERT_TRUE(RunLoop::runUntil([&] { return view->selectedText() == "orange"; }, 5)) << view->selectedText();
    ASSERT_EQ(js("document.activeElement.id"), "f");
    EXPECT_FALSE(validate("copy:"));
    // Select All and Copy act in that frame.
    EXPECT_TRUE(choose("selectAll:"));
    EXPECT_TRUE(copyAndCutBecome(true, false));
    EXPECT_TRUE(choose("copy:"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return clipboardText(view->widget()) == std::optional<std::string>("inner words"); }, 5))
        << clipboardText(view->widget()).value_or("(nothing)");

    // Editable text outside a field, then a read-only field.
    js("document.getElementById('notes').focus(); 1");
    EXPECT_TRUE(choose("selectAll:"));
    EXPECT_TRUE(copyAndCutBecome(true, true));
    js("document.getElementById('fixed').focus(); 1");
    EXPECT_TRUE(copyAndCutBecome(true, false));

    // A password is never copied. The page reports the selected text after the
    // selection's state, so once the text has come, the state has too.
    js("document.getElementById('secret').focus(); document.getElementById('secret').setSelectionRange(0, 3); 1");
    ASSERT_TRUE(RunLoop::runUntil([&] { return view->selectedText() == "\u2022\u2022\u2022"; }, 5)) << view->selectedText();
    EXPECT_FALSE(validate("copy:"));
    EXPECT_FALSE(validate("cut:"));
}

TEST_F(EditMenu, ManagerOutlineCopyPasteDeleteAndUndoThroughTheMenu)
{
    openWindowWithMenus();
    if (HasFatalFailure())
        return;
    auto& m = BookmarkManager::sharedBookmarkManager();

    c->loadURL("about:bookmarks");
    BookmarkViewController* manager = c->commands()->bookmarkViewControllerForCurrentTab();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(RunLoop::runUntil([&] {
        return manager->isLoaded() && gtk_widget_get_mapped(manager->bookmarksEditingView());
    }, 15));
    // An empty clipboard: nothing of ours to paste.
    gdk_clipboard_set_content(gtk_widget_get_clipboard(GTK_WIDGET(c->window())), nullptr);
    RunLoop::runFor(0.05);
    gtk_widget_grab_focus(GTK_WIDGET(manager->bookmarksOutline()->columnView()));
    manager->selectItems({});
    RunLoop::runFor(0.05);

    // No selected row: no Copy, Delete or Cut.
    EXPECT_FALSE(validate("copy:")) << "focus on "
        << (gtk_root_get_focus(GTK_ROOT(c->window())) ? G_OBJECT_TYPE_NAME(gtk_root_get_focus(GTK_ROOT(c->window()))) : "nothing")
        << ", selected row " << manager->haveSelectedRow() << ", outline has focus "
        << gtk_widget_has_focus(GTK_WIDGET(manager->bookmarksOutline()->columnView()));
    EXPECT_FALSE(validate("delete:"));
    EXPECT_FALSE(validate("cut:"));

    BookmarkItemPtr weekly = news->objectAtIndex(1);
    manager->selectAndRevealItem(weekly, false);
    gtk_widget_grab_focus(GTK_WIDGET(manager->bookmarksOutline()->columnView()));
    ASSERT_EQ(manager->selectedBookmarkItem(), weekly);
    EXPECT_TRUE(validate("copy:"));
    EXPECT_TRUE(validate("delete:"));
    EXPECT_FALSE(validate("cut:")); // rows are never cut

    // Copy, then Paste places a copy after the selected bookmark.
    EXPECT_TRUE(choose("copy:"));
    GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(c->window()));
    ASSERT_TRUE(RunLoop::runUntil([&] { return gdk_clipboard_is_local(clipboard); }, 5));
    ASSERT_TRUE(RunLoop::runUntil([&] { return validate("paste:"); }, 5));
    EXPECT_TRUE(choose("paste:"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return news->count() == 3; }, 5));
    EXPECT_EQ(news->objectAtIndex(2)->title(), "Weekly");

    // Delete the original through the menu, then Undo brings it back.
    manager->selectAndRevealItem(weekly, false);
    gtk_widget_grab_focus(GTK_WIDGET(manager->bookmarksOutline()->columnView()));
    ASSERT_EQ(manager->selectedBookmarkItem(), weekly);
    EXPECT_TRUE(choose("delete:"));
    EXPECT_EQ(news->indexOfObject(weekly.get()), -1);
    ASSERT_TRUE(m.undoManager()->canUndo());
    EXPECT_TRUE(validate("undo:"));
    EXPECT_TRUE(choose("undo:"));
    EXPECT_EQ(news->indexOfObject(weekly.get()), 1);
    EXPECT_TRUE(validate("redo:"));
}
