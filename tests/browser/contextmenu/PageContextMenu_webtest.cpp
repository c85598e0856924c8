// The page context menu in a real browser window: real right clicks on a link,
// an image, selected text, a misspelled word in a text field and a frame show
// the program's own menu (never WebKit's stock items), and its items, chosen
// with the real pointer in the menu on screen, do what they say; a mail link
// offers its addresses to the address book.
#include "bookmarks/AddressBook.h"
#include "bookmarks/QVContactsAccess.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/contextmenu/PageContextMenu.h"
#include "browser/contextmenu/ui/PageContextMenuController.h"
#include "platform/FileUtil.h"
#include "platform/Localization.h"
#include "platform/Pasteboard.h"
#include "platform/Resources.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/RealPointer.h"
#include "support/Screenshot.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/FilePanel.h"
#include "web/view/SpellChecker.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"
#include "web/view/ui/QVWebDownload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::test;

namespace {

const char* kPage = R"HTML(<title>Menus</title><body style="font-size:24px;margin:20px">
<p><a id=link href="/target">Target page</a></p>
<p><a id=script href="javascript:void(0)">Script link</a> <a id=mail href="mailto:a@x.org,b@y.org?subject=hi">Mail us</a></p>
<p><img id=image src="/lock.png" width=64 height=64></p>
<p id=text>Some selected words here</p>
<p><input id=field value="wrold house" style="font-size:28px;width:420px" spellcheck=false></p>
<iframe id=frame src="/inner" style="width:300px;height:90px"></iframe>
</body>)HTML";

struct ContextMenuWeb : ::testing::Test {
    LoopbackServer server;
    BrowserWindowController* c = nullptr;
    std::string page;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        auto lock = Resources::data("security_lock.png");
        server.handle("/page", HttpResponse{200, {}, kPage});
        server.handle("/target", HttpResponse{200, {}, "<title>Target</title>target body"});
        server.handle("/inner", HttpResponse{200, {}, "<title>Inner</title><body style='background:#ffd'>inside the frame</body>"});
        server.handle("/lock.png", HttpResponse{200, {}, lock ? std::string(lock->begin(), lock->end()) : "", "image/png"});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsInBackground, false);
        c = BrowserWindowController::create();
        c->showWindow();
        page = server.url("/page");
        c->loadURL(page);
        ASSERT_TRUE(waitForPage(c->browserWrapper(), page));
        // The frame's page script is ready too.
        ASSERT_TRUE(RunLoop::runUntil([&] {
            auto v = view()->evaluateJavaScriptSynchronously("document.getElementById('frame').contentDocument.readyState");
            return v && v->isString() && v->asString() == "complete";
        }, 10));
    }

    void TearDown() override
    {
        QVWebDownload::setSavePanel({});
        FilePanel::setAnswerHook(nullptr);
        AlertController::setAnswerHook(nullptr);
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    static bool waitForPage(BrowserWrapper* tab, const std::string& url, double seconds = 15)
    {
        return RunLoop::runUntil([&] { return tab && !tab->pendingURI() && tab->currentURI() == url && !tab->isBusy(); }, seconds);
    }

    QVBrowserView* view() const { return c->browserWrapper()->browserView(); }
    WebKitWebView* webView() const { return view()->webView(); }

    std::pair<double, double> pointIn(const std::string& id, double fx = 0.5)
    {
        auto v = view()->evaluateJavaScriptSynchronously(
            "(function(){var r=document.getElementById('" + id + "').getBoundingClientRect();return [r.x+r.width*" +
            std::to_string(fx) + ",r.y+r.height/2];})()");
        if (!v || !v->isArray() || v->asArray().size() != 2)
            return {-1, -1};
        return {v->asArray()[0].asReal(), v->asArray()[1].asReal()};
    }

    // The menu WebKit shows for the page: its popover, once it is on screen.
    GtkWidget* popover() const
    {
        std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* w) -> GtkWidget* {
            for (GtkWidget* child = gtk_widget_get_first_child(w); child; child = gtk_widget_get_next_sibling(child)) {
                if (GTK_IS_POPOVER_MENU(child) && gtk_widget_get_mapped(child))
                    return child;
                if (GtkWidget* found = find(child))
                    return found;
            }
            return nullptr;
        };
        return find(GTK_WIDGET(webView()));
    }

    // The visible entries of the open menu (or of the submenu it shows), by title.
    std::vector<std::pair<std::string, GtkWidget*>> entries() const
    {
        std::vector<std::pair<std::string, GtkWidget*>> out;
        std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
            for (GtkWidget* child = gtk_widget_get_first_child(w); child; child = gtk_widget_get_next_sibling(child)) {
                if (!gtk_widget_get_mapped(child))
                    continue;
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(child), "text") &&
                    g_str_equal(G_OBJECT_TYPE_NAME(child), "GtkModelButton")) {
                    gchar* text = nullptr;
                    g_object_get(child, "text", &text, nullptr);
                    out.emplace_back(text ? text : "", child);
                    g_free(text);
                    continue;
                }
                walk(child);
            }
        };
        if (GtkWidget* p = popover())
            walk(p);
        return out;
    }

    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (auto& e : entries())
            out.push_back(e.first);
        return out;
    }

    bool shows(const std::string& key) const
    {
        auto t = titles();
        return std::find(t.begin(), t.end(), localizedString(key)) != t.end();
    }

    // A real right click on the element; waits for the program's menu on screen.
    // WebKit drops pointer events while it still counts a menu as showing (the
    // web process hears of a closed menu a moment later): a click it dropped is
    // made again, as a user would.
    bool rightClick(const std::string& id, double fx = 0.5)
    {
        dismiss();
        auto [x, y] = pointIn(id, fx);
        if (x < 0)
            return false;
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!RealPointer::click(GTK_WIDGET(webView()), x, y, 3))
                return false;
            if (RunLoop::runUntil([&] { return popover() && !entries().empty(); }, 2.5))
                return true;
        }
        ADD_FAILURE() << "no menu at " << x << "," << y << " for " << id;
        return false;
    }

    // Chooses an entry of the open menu with the real pointer, which comes into the
    // menu from beside it as a hand-moved pointer does. GTK (4.8, X11) takes a press
    // in a menu for a press outside it, and closes the menu without choosing, unless
    // the pointer has entered the menu in an ordinary crossing: a menu that appears
    // under the pointer while the right button is still held is entered only through
    // the grabs, and a pointer jumped from there straight onto an entry never crosses
    // into it. (Whether the click point falls inside the menu's edge depends on where
    // the content sits in the window.)
    bool choose(const std::string& title)
    {
        GtkWidget* target = nullptr;
        RunLoop::runUntil([&] {
            for (auto& e : entries())
                if (e.first == title && gtk_widget_get_width(e.second) > 0)
                    target = e.second;
            return target != nullptr;
        }, 5);
        if (!target)
            return false;
        RunLoop::runFor(0.1); // the popover has settled where it shows
        const double w = gtk_widget_get_width(target), h = gtk_widget_get_height(target);
        GtkWidget* menu = GTK_WIDGET(gtk_widget_get_native(target));
        graphene_point_t centre = GRAPHENE_POINT_INIT(float(w / 2), float(h / 2)), inMenu;
        if (!menu || !gtk_widget_compute_point(target, menu, &centre, &inMenu))
            return false;
        return RealPointer::moveToInPlace(menu, -12, inMenu.y) && RealPointer::moveToInPlace(target, w / 2, h / 2) &&
               RealPointer::press(1) && RealPointer::release(1);
    }
    bool chooseKey(const std::string& key) { return choose(localizedString(key)); }

    void dismiss()
    {
        if (GtkWidget* p = popover())
            gtk_popover_popdown(GTK_POPOVER(p));
        RunLoop::runUntil([&] { return !popover(); }, 2);
    }

    static std::string clipboardText(GtkWidget* widget)
    {
        struct Read {
            bool done = false;
            std::string text;
        } read;
        gdk_clipboard_read_text_async(gtk_widget_get_clipboard(widget), nullptr, [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<Read*>(data);
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), res, nullptr);
            r->text = text ? text : "";
            g_free(text);
            r->done = true;
        }, &read);
        RunLoop::runUntil([&] { return read.done; }, 5);
        return read.text;
    }

    static std::vector<std::string> pasteboardURLs()
    {
        std::vector<std::string> urls, titles;
        PasteboardLinks::getURLs(*Pasteboard::generalPasteboard(), urls, titles);
        return urls;
    }
};

// Every item WebKit is handed is one of the program's (stock items have no action).
struct StockItemWatch {
    WebKitWebView* view;
    gulong id = 0;
    int menus = 0;
    int stockItems = 0;
    explicit StockItemWatch(WebKitWebView* v) : view(v)
    {
        id = g_signal_connect(v, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, StockItemWatch* self) -> gboolean {
            ++self->menus;
            for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
                WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
                if (!webkit_context_menu_item_is_separator(item) && !webkit_context_menu_item_get_gaction(item) &&
                    !webkit_context_menu_item_get_submenu(item))
                    ++self->stockItems;
            }
            return FALSE;
        }), this);
    }
    ~StockItemWatch() { g_signal_handler_disconnect(view, id); }
};

} // namespace

TEST_F(ContextMenuWeb, LinkMenuOpensSavesCopiesAndMailsAddresses)
{
    ASSERT_TRUE(RealPointer::available());
    StockItemWatch watch(webView());
    BrowserWrapper* first = c->browserWrapper();

    ASSERT_TRUE(rightClick("link"));
    EXPECT_TRUE(shows("Open Link in New Tab"));
    EXPECT_TRUE(shows("Open Link in New Window"));
    EXPECT_TRUE(shows("Download Linked File As…"));
    EXPECT_TRUE(shows("Copy Link"));
    EXPECT_FALSE(shows("Back"));
    EXPECT_EQ(watch.stockItems, 0);
    EXPECT_GE(watch.menus, 1);
    EXPECT_FALSE(saveScreenshot(popover(), "contextmenu-link.png").empty());

    // Open in a new tab: a tab with the link, the page as referrer, the menu's info gone.
    ASSERT_TRUE(chooseKey("Open Link in New Tab"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 5));
    BrowserWrapper* opened = BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(1));
    ASSERT_TRUE(waitForPage(opened, server.url("/target")));
    auto requests = server.requestsFor("/target");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().header("Referer"), page);
    EXPECT_TRUE(RunLoop::runUntil([&] { return !c->pageContextMenu().contextMenuInfo(); }, 5));
    c->tabBrowser().selectTabViewItem(c->tabBrowser().tabViewItemAtIndex(0));
    ASSERT_EQ(c->browserWrapper(), first);

    // Copy the link: the link format on the general pasteboard.
    ASSERT_TRUE(rightClick("link"));
    ASSERT_TRUE(chooseKey("Copy Link"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return pasteboardURLs() == std::vector<std::string>{server.url("/target")}; }, 5));

    // Download the linked file: the user is asked where to save, then it arrives there.
    std::vector<std::string> asked;
    std::string destination = makeTempDir() + "/saved-target.html";
    QVWebDownload::setSavePanel([&](const std::string&, const std::string& name) -> std::optional<std::string> {
        asked.push_back(name);
        return destination;
    });
    ASSERT_TRUE(rightClick("link"));
    ASSERT_TRUE(chooseKey("Download Linked File As…"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !asked.empty() && std::filesystem::exists(destination) &&
                                               readFile(destination).find("target body") != std::string::npos; }, 15));
    EXPECT_EQ(asked.size(), 1u);

    // A mail link with two addresses: both copied, joined by a comma.
    ASSERT_TRUE(rightClick("mail"));
    EXPECT_FALSE(shows("Open Link in New Tab"));
    ASSERT_TRUE(chooseKey("Copy Addresses"));
    EXPECT_TRUE(RunLoop::runUntil([&] {
        auto s = Pasteboard::generalPasteboard()->stringForType(kPasteboardTypeString);
        return s && *s == "a@x.org,b@y.org";
    }, 5));
}

TEST_F(ContextMenuWeb, ScriptLinksAreNeverOpenedElsewhereAndGoneTabsAreLeftAlone)
{
    ASSERT_TRUE(RealPointer::available());
    ASSERT_TRUE(rightClick("script"));
    EXPECT_FALSE(shows("Open Link in New Tab"));
    EXPECT_FALSE(shows("Open Link in New Window"));
    EXPECT_TRUE(shows("Copy Link"));
    // The action itself refuses too, whoever sends it.
    MenuItem sender("Open Link in New Tab", "openLinkInNewTab:");
    c->pageContextMenu().performAction("openLinkInNewTab:", sender);
    c->pageContextMenu().performAction("openLinkInNewWindow:", sender);
    RunLoop::runFor(0.3);
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
    EXPECT_EQ(BrowserWindowController::allControllers().size(), 1u);
    dismiss();

    // A menu whose tab closes before an item is chosen: the item does nothing.
    c->openNewTabWithURL(page, std::nullopt, false, false, false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 5));
    ASSERT_TRUE(waitForPage(c->browserWrapper(), page));
    ASSERT_TRUE(RunLoop::runUntil([&] {
        auto v = view()->evaluateJavaScriptSynchronously("document.readyState");
        return v && v->isString() && v->asString() == "complete";
    }, 10));
    ASSERT_TRUE(rightClick("link"));
    Menu* menu = c->pageContextMenu().currentMenu();
    ASSERT_TRUE(menu);
    MenuItem* open = nullptr;
    for (const auto& item : menu->items())
        if (item->action() == "openLinkInNewTab:")
            open = item.get();
    ASSERT_TRUE(open);
    c->closeTab(c->tabBrowser().selectedTabViewItem());
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 1; }, 5));
    c->pageContextMenu().performAction("openLinkInNewTab:", *open);
    RunLoop::runFor(0.3);
    EXPECT_EQ(c->tabBrowser().numberOfTabViewItems(), 1u);
}

TEST_F(ContextMenuWeb, ImageMenuOpensAndCopiesTheImage)
{
    ASSERT_TRUE(RealPointer::available());
    PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsForMiddleClick, true);
    const std::string image = server.url("/lock.png");
    ASSERT_TRUE(rightClick("image"));
    EXPECT_TRUE(shows("Open Image"));
    EXPECT_TRUE(shows("Save Image As…"));
    EXPECT_TRUE(shows("Copy Image"));
    EXPECT_TRUE(shows("Copy Image Address"));
    // The Command alternate shows as an item of its own, by the middle-click preference.
    std::string inNewTab = localizedString("Action in New Tab");
    inNewTab.replace(inNewTab.find("%@"), 2, localizedString("Open Image"));
    auto t = titles();
    EXPECT_NE(std::find(t.begin(), t.end(), inNewTab), t.end());
    EXPECT_FALSE(saveScreenshot(popover(), "contextmenu-image.png").empty());

    ASSERT_TRUE(chooseKey("Copy Image Address"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return pasteboardURLs() == std::vector<std::string>{image}; }, 5));

    // Copy Image: the picture itself on the clipboard.
    ASSERT_TRUE(rightClick("image"));
    ASSERT_TRUE(chooseKey("Copy Image"));
    GdkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(c->window()));
    EXPECT_TRUE(RunLoop::runUntil([&] {
        GdkContentFormats* f = gdk_clipboard_get_formats(clipboard);
        return f && gdk_content_formats_contain_gtype(f, GDK_TYPE_TEXTURE);
    }, 10));

    // Open the image alone in a new tab (the alternate), then in this tab.
    ASSERT_TRUE(rightClick("image"));
    ASSERT_TRUE(choose(inNewTab));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 5));
    EXPECT_TRUE(waitForPage(BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(1)), image));
    c->tabBrowser().selectTabViewItem(c->tabBrowser().tabViewItemAtIndex(0));
    ASSERT_TRUE(waitForPage(c->browserWrapper(), page));
    ASSERT_TRUE(rightClick("image"));
    ASSERT_TRUE(chooseKey("Open Image"));
    EXPECT_TRUE(waitForPage(c->browserWrapper(), image));
    EXPECT_EQ(server.requestsFor("/lock.png").back().header("Referer"), page);
    PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsForMiddleClick, false);
}

TEST_F(ContextMenuWeb, SelectedTextIsCopied)
{
    ASSERT_TRUE(RealPointer::available());
    view()->evaluateJavaScriptSynchronously("getSelection().selectAllChildren(document.getElementById('text')); 1");
    ASSERT_TRUE(RunLoop::runUntil([&] { return view()->canCopy() && !view()->selectedText().empty(); }, 5));
    ASSERT_TRUE(rightClick("text"));
    EXPECT_TRUE(shows("Copy"));
    // With a selection the page's navigation items give way.
    EXPECT_FALSE(shows("Back"));
    EXPECT_FALSE(shows("Reload Page"));
    EXPECT_TRUE(shows("View Source"));
    EXPECT_FALSE(saveScreenshot(popover(), "contextmenu-selection.png").empty());
    ASSERT_TRUE(chooseKey("Copy"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return clipboardText(GTK_WIDGET(c->window())) == "Some selected words here"; }, 5));

    // Without a selection: Back, Forward and Reload, no Copy.
    // (A click on the page's background clears the selection.)
    auto [x, y] = pointIn("text");
    ASSERT_TRUE(RealPointer::click(GTK_WIDGET(webView()), 600, y + 200, 1));
    ASSERT_TRUE(RunLoop::runUntil([&] { return view()->selectedText().empty(); }, 5));
    ASSERT_TRUE(rightClick("text"));
    EXPECT_TRUE(shows("Back"));
    EXPECT_TRUE(shows("Reload Page"));
    EXPECT_FALSE(shows("Copy"));
}

TEST_F(ContextMenuWeb, MisspelledWordInATextFieldOffersGuessesIgnoreAndLearn)
{
    ASSERT_TRUE(RealPointer::available());
    ASSERT_TRUE(SpellChecker::sharedSpellChecker().hasDictionary()) << "no English dictionary";
    // The first word of the field: "wrold".
    ASSERT_TRUE(rightClick("field", 0.08));
    // The word under the click is selected, in editable text.
    EXPECT_TRUE(shows("Cut"));
    EXPECT_TRUE(shows("Copy"));
    EXPECT_TRUE(shows("IgnoreSpelling"));
    EXPECT_TRUE(shows("LearnSpelling"));
    EXPECT_TRUE(shows("CheckSpellingWhileTyping"));
    auto t = titles();
    ASSERT_FALSE(t.empty());
    auto guesses = SpellChecker::sharedSpellChecker().guesses("wrold");
    ASSERT_FALSE(guesses.empty());
    EXPECT_EQ(t.front(), guesses.front()); // enchant's guesses, first
    EXPECT_NE(std::find(t.begin(), t.end(), "world"), t.end());
    EXPECT_LE(std::count_if(t.begin(), t.end(), [&](const std::string& s) {
                  return std::find(guesses.begin(), guesses.end(), s) != guesses.end();
              }), 7);
    EXPECT_FALSE(saveScreenshot(popover(), "contextmenu-spelling.png").empty());
    ASSERT_TRUE(choose("world"));
    auto value = [&] {
        auto v = view()->evaluateJavaScriptSynchronously("document.getElementById('field').value");
        return v && v->isString() ? v->asString() : std::string();
    };
    EXPECT_TRUE(RunLoop::runUntil([&] { return value() == "world house"; }, 5)) << value();

    // A correctly spelled word: no spelling block.
    ASSERT_TRUE(rightClick("field", 0.5));
    EXPECT_FALSE(shows("IgnoreSpelling"));
    EXPECT_TRUE(shows("CheckSpellingWhileTyping"));
    dismiss();

    // Ignore: the word is offered nothing more in this page.
    view()->evaluateJavaScriptSynchronously("document.getElementById('field').value = 'orvanequuxy house'; 1");
    ASSERT_TRUE(rightClick("field", 0.08));
    ASSERT_TRUE(chooseKey("IgnoreSpelling"));
    RunLoop::runFor(0.2);
    ASSERT_TRUE(rightClick("field", 0.08));
    EXPECT_FALSE(shows("IgnoreSpelling"));
    dismiss();

    // Learn: the word joins the dictionary, for every page.
    view()->evaluateJavaScriptSynchronously("document.getElementById('field').value = 'orvanelearnz house'; 1");
    ASSERT_TRUE(rightClick("field", 0.08));
    ASSERT_TRUE(chooseKey("LearnSpelling"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !SpellChecker::sharedSpellChecker().isMisspelled("orvanelearnz", 0); }, 5));
    ASSERT_TRUE(rightClick("field", 0.08));
    EXPECT_FALSE(shows("IgnoreSpelling"));
    dismiss();

    // Check Spelling While Typing turns continuous checking on, and the languages show.
    view()->setSpellingEnabledForCurrentEditor(false);
    ASSERT_TRUE(rightClick("field", 0.5));
    ASSERT_TRUE(chooseKey("CheckSpellingWhileTyping"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return view()->isSpellingEnabledForCurrentEditor(); }, 5));
    ASSERT_TRUE(rightClick("field", 0.5));
    EXPECT_TRUE(shows("SpellingLanguage"));
    // Choosing a language sets the checker's.
    const std::string language = SpellChecker::sharedSpellChecker().language();
    const std::string languageTitle = PageContextMenu::languageDisplayName(language);
    ASSERT_TRUE(chooseKey("SpellingLanguage"));
    ASSERT_TRUE(RunLoop::runUntil([&] {
        auto t = titles();
        return std::find(t.begin(), t.end(), languageTitle) != t.end();
    }, 5)) << languageTitle << " among " << ::testing::PrintToString(titles());
    ASSERT_TRUE(choose(languageTitle));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !popover(); }, 5));
    EXPECT_EQ(SpellChecker::sharedSpellChecker().language(), language);
    view()->setSpellingEnabledForCurrentEditor(false);
}

// With spell checking on, WebKit's own checker underlines words as they are
// typed; it checks in the program's language, so the menu of an underlined word
// offers the program's guesses, or "No Guesses Found" for a word without any.
// (The test runs a second time under the C locale.)
TEST_F(ContextMenuWeb, AWordUnderlinedWhileTypingOffersGuessesOrNone)
{
    ASSERT_TRUE(RealPointer::available());
    ASSERT_TRUE(SpellChecker::sharedSpellChecker().hasDictionary()) << "no spelling dictionary";
    view()->setSpellingEnabledForCurrentEditor(true);
    const gchar* const* languages = webkit_web_context_get_spell_checking_languages(QVWebConfiguration::webContext());
    ASSERT_TRUE(languages && languages[0]);
    EXPECT_EQ(std::string(languages[0]), SpellChecker::sharedSpellChecker().language());
    EXPECT_FALSE(languages[1]);

    view()->evaluateJavaScriptSynchronously("var f = document.getElementById('field'); f.spellcheck = true; f.focus(); 1");
    for (const char* word : {"wrold", "xqzvbnm"}) {
        SCOPED_TRACE(word);
        view()->evaluateJavaScriptSynchronously(std::string("document.getElementById('field').value = '") + word + " house'; 1");
        ASSERT_TRUE(rightClick("field", 0.05));
        EXPECT_TRUE(shows("IgnoreSpelling"));
        auto t = titles();
        ASSERT_FALSE(t.empty());
        auto guesses = SpellChecker::sharedSpellChecker().guesses(word);
        if (guesses.empty())
            EXPECT_EQ(t.front(), localizedString("No Guesses Found"));
        else
            EXPECT_EQ(t.front(), guesses.front());
        dismiss();
    }
    view()->setSpellingEnabledForCurrentEditor(false);
}

TEST_F(ContextMenuWeb, FrameItemsOpenTheFramesDocument)
{
    ASSERT_TRUE(RealPointer::available());
    ASSERT_TRUE(rightClick("frame"));
    EXPECT_TRUE(shows("Frame"));
    ASSERT_TRUE(chooseKey("Frame"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return shows("Open Frame in New Tab"); }, 5));
    EXPECT_TRUE(shows("Show Only This Frame"));
    EXPECT_FALSE(saveScreenshot(popover(), "contextmenu-frame.png").empty());
    ASSERT_TRUE(chooseKey("Open Frame in New Tab"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->tabBrowser().numberOfTabViewItems() == 2; }, 5));
    EXPECT_TRUE(waitForPage(BrowserWindowController::wrapperOf(c->tabBrowser().tabViewItemAtIndex(1)), server.url("/inner")));

    // On the page itself there are no frame items.
    c->tabBrowser().selectTabViewItem(c->tabBrowser().tabViewItemAtIndex(0));
    ASSERT_TRUE(waitForPage(c->browserWrapper(), page));
    ASSERT_TRUE(rightClick("text"));
    EXPECT_FALSE(shows("Frame"));
    dismiss();

    // Show Only This Frame: the frame's document in this tab.
    ASSERT_TRUE(rightClick("frame"));
    ASSERT_TRUE(chooseKey("Frame"));
    ASSERT_TRUE(RunLoop::runUntil([&] { return shows("Show Only This Frame"); }, 5));
    ASSERT_TRUE(chooseKey("Show Only This Frame"));
    EXPECT_TRUE(waitForPage(c->browserWrapper(), server.url("/inner")));
}

// Save Frame As… writes the frame's own text and source, also of a frame without
// an address of its own to fetch (srcdoc, about:blank), never the page around it.
TEST_F(ContextMenuWeb, SaveFrameAsWritesTheFramesOwnTextAndSource)
{
    ASSERT_TRUE(RealPointer::available());
    const std::string plainFrame = "<title>Plain</title><body><p>Words of the fetched frame</p></body>";
    server.handle("/plain-frame", HttpResponse{200, {}, plainFrame});
    server.handle("/frames", HttpResponse{200, {}, R"HTML(<title>Frames</title><body style="font-size:24px;margin:20px">
<p>Words of the page around</p>
<iframe id=plain src="/plain-frame" style="width:300px;height:90px"></iframe>
<iframe id=written srcdoc="<body><p>Words of the written frame</p></body>" style="width:300px;height:90px"></iframe>
<iframe id=blank style="width:300px;height:90px"></iframe>
<script>document.getElementById('blank').contentDocument.body.innerHTML = '<p>Words of the blank frame</p>';</script>
</body>)HTML"});
    c->loadURL(server.url("/frames"));
    ASSERT_TRUE(waitForPage(c->browserWrapper(), server.url("/frames")));
    for (const char* id : {"plain", "written", "blank"})
        ASSERT_TRUE(RunLoop::runUntil([&] {
            auto v = view()->evaluateJavaScriptSynchronously(std::string("document.getElementById('") + id + "').contentDocument.readyState");
            return v && v->isString() && v->asString() == "complete";
        }, 10)) << id;

    std::string dir = makeTempDir("frames");
    std::vector<FilePanelRequest> asked;
    std::string name;
    std::size_t choice = 0;
    FilePanel::setAnswerHook([&](const FilePanelRequest& r) -> std::optional<std::optional<FilePanelAnswer>> {
        asked.push_back(r);
        return std::optional<FilePanelAnswer>(FilePanelAnswer{dir + "/" + name, choice});
    });
    struct Case {
        const char* frame;
        std::size_t choice; // Page Source, Text
        const char* file;
        const char* frameWords;
    };
    const Case cases[] = {
        {"plain", 1, "plain.txt", "Words of the fetched frame"},
        {"plain", 0, "plain.html", "Words of the fetched frame"},
        {"written", 1, "written.txt", "Words of the written frame"},
        {"written", 0, "written.html", "Words of the written frame"},
        {"blank", 1, "blank.txt", "Words of the blank frame"},
        {"blank", 0, "blank.html", "Words of the blank frame"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        name = k.file;
        choice = k.choice;
        std::size_t before = asked.size();
        ASSERT_TRUE(rightClick(k.frame));
        ASSERT_TRUE(chooseKey("Frame"));
        ASSERT_TRUE(RunLoop::runUntil([&] { return shows("Save Frame As…"); }, 5));
        ASSERT_TRUE(chooseKey("Save Frame As…"));
        ASSERT_TRUE(RunLoop::runUntil([&] { return asked.size() > before; }, 5));
        EXPECT_EQ(asked.back().choices, (std::vector<std::string>{"Page Source", "Text"}));
        std::string path = dir + "/" + k.file;
        ASSERT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(path); }, 10));
        std::string saved = readFile(path);
        EXPECT_NE(saved.find(k.frameWords), std::string::npos) << saved;
        EXPECT_EQ(saved.find("Words of the page around"), std::string::npos) << saved;
    }
    // The fetched frame's source is its document as the server sent it.
    EXPECT_EQ(readFile(dir + "/plain.html"), plainFrame);
}

TEST_F(ContextMenuWeb, PageThatHidesTheClickStillGetsTheProgramsMenu)
{
    ASSERT_TRUE(RealPointer::available());
    // The page keeps the click from every other listener (the program's page script
    // included) but lets the menu come: the menu is made from WebKit's hit test.
    server.handle("/hiding", HttpResponse{200, {}, R"HTML(<title>Hiding</title><body style="font-size:24px;margin:20px">
<script>window.addEventListener('contextmenu', e => e.stopImmediatePropagation(), true);</script>
<p><a id=link href="/target">Target page</a></p></body>)HTML"});
    StockItemWatch watch(webView());
    c->loadURL(server.url("/hiding"));
    ASSERT_TRUE(waitForPage(c->browserWrapper(), server.url("/hiding")));
    ASSERT_TRUE(rightClick("link"));
    EXPECT_EQ(watch.stockItems, 0);
    EXPECT_TRUE(shows("Open Link in New Tab"));
    EXPECT_FALSE(shows("Back"));
    ASSERT_TRUE(chooseKey("Copy Link"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return pasteboardURLs() == std::vector<std::string>{server.url("/target")}; }, 5));
}

// A mail link offers each of its addresses to the address book: "Open … in
// Address Book" with the card's name when a card of the allowed folder holds
// the address, else "Add … to Address Book". Opening hands the card's file to
// the desktop's program for contact cards (a program of the test's own
// desktop, which writes down what it was given); adding writes a new card into
// the folder and opens it. Either asks for contacts access first; a folder that
// has gone gives an error.
TEST_F(ContextMenuWeb, MailLinkOpensOrAddsItsAddressesInTheAddressBook)
{
    ASSERT_TRUE(RealPointer::available());
    // The folders GIO reads the desktop's programs from: GLib's own, fixed when
    // it first looked (in an earlier test of this program, perhaps).
    const std::string dataHome = g_get_user_data_dir(), configHome = g_get_user_config_dir();
    std::string received = makeTempDir("cards-program") + "/received";
    std::string script = writeFile(makeTempDir("cards-bin") + "/cards", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + received + "'\n");
    chmod(script.c_str(), 0755);
    writeFile(dataHome + "/applications/test-cards.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Cards\nExec=" + script + " %f\nMimeType=text/vcard;\n");
    writeFile(dataHome + "/applications/mimeinfo.cache", "[MIME Cache]\ntext/vcard=test-cards.desktop;\n");
    writeFile(configHome + "/mimeapps.list", "[Default Applications]\ntext/vcard=test-cards.desktop\n");
    struct RemoveOnExit {
        std::vector<std::string> paths;
        ~RemoveOnExit()
        {
            for (const auto& path : paths)
                FileUtil::removeFile(path);
        }
    } program{{dataHome + "/applications/test-cards.desktop", dataHome + "/applications/mimeinfo.cache",
               configHome + "/mimeapps.list"}};
    // GIO takes in the desktop's new program when it notices the files.
    ASSERT_TRUE(RunLoop::runUntil([] {
        GAppInfo* app = g_app_info_get_default_for_type("text/vcard", FALSE);
        bool ours = app && g_strcmp0(g_app_info_get_id(app), "test-cards.desktop") == 0;
        if (app)
            g_object_unref(app);
        return ours;
    }, 15));

    std::string folder = makeTempDir("contacts");
    std::string jane = writeFile(folder + "/jane.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\n"
                                                       "EMAIL;TYPE=INTERNET:A@x.\r\n org\r\nEND:VCARD\r\n");
    auto openTitle = [](const std::string& name) {
        std::string t = localizedString("Open %@ in Address Book");
        return t.replace(t.find("%@"), 2, name);
    };
    auto addTitle = [](const std::string& address) {
        std::string t = localizedString("Add %@ to Address Book");
        return t.replace(t.find("%@"), 2, address);
    };
    auto receivedLines = [&] {
        std::vector<std::string> lines;
        std::string text = std::filesystem::exists(received) ? readFile(received) : "";
        for (std::size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1)
            lines.push_back(text.substr(pos, end - pos));
        return lines;
    };

    // The contacts question (and the folder panel) answered as the user would.
    std::vector<std::string> alerts;
    int folderPanels = 0;
    AlertController::setAnswerHook([&](const AlertPanel& panel) -> std::optional<int> {
        alerts.push_back(panel.identifier());
        return 1; // allow; OK
    });
    FilePanel::setAnswerHook([&](const FilePanelRequest&) -> std::optional<std::optional<FilePanelAnswer>> {
        ++folderPanels;
        return FilePanelAnswer{folder, 0};
    });

    // Before access is allowed no card is looked at: both addresses are offered to add.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefContactsAccess, std::int32_t(0));
    ASSERT_TRUE(rightClick("mail"));
    auto t = titles();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], localizedString("Copy Addresses"));
    EXPECT_EQ(t[1], addTitle("a@x.org"));
    EXPECT_EQ(t[2], addTitle("b@y.org"));

    // Choosing one asks for access first; the folder then chosen holds a card
    // with the address (written "A@x.org"), so that card opens: its file goes
    // to the desktop's program for contact cards, and nothing is added.
    ASSERT_TRUE(choose(addTitle("a@x.org")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return receivedLines().size() == 1; }, 10));
    EXPECT_EQ(receivedLines()[0], jane);
    EXPECT_EQ(alerts, std::vector<std::string>{"ContactsAccessAsk"});
    EXPECT_EQ(folderPanels, 1);
    EXPECT_TRUE(QVContactsAccess::isAuthorized());
    EXPECT_EQ(VCardReader::contactsInFolder(folder).size(), 1u);

    // With access: the card's name for its address, "Add" for the other.
    ASSERT_TRUE(rightClick("mail"));
    t = titles();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[1], openTitle("Jane Doe"));
    EXPECT_EQ(t[2], addTitle("b@y.org"));
    EXPECT_FALSE(saveScreenshot(popover(), "contextmenu-mail-address-book.png").empty());
    ASSERT_TRUE(choose(openTitle("Jane Doe")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return receivedLines().size() == 2; }, 10));
    EXPECT_EQ(receivedLines()[1], jane);

    // Add: a new card in the folder, read back with the address, then opened.
    ASSERT_TRUE(rightClick("mail"));
    ASSERT_TRUE(choose(addTitle("b@y.org")));
    std::string added = folder + "/b@y.org.vcf";
    ASSERT_TRUE(RunLoop::runUntil([&] { return receivedLines().size() == 3; }, 10));
    EXPECT_EQ(receivedLines()[2], added);
    auto cards = VCardReader::contactsInFolder(folder);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].file, added);
    EXPECT_EQ(cards[0].emails, std::vector<std::string>{"b@y.org"});

    // The new card is found the next time.
    ASSERT_TRUE(rightClick("mail"));
    t = titles();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[2], openTitle("b@y.org"));
    dismiss();

    // A folder that has gone: adding says so, and writes nothing anywhere.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(rightClick("mail"));
    ASSERT_TRUE(choose(addTitle("b@y.org")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return alerts.size() == 2; }, 10));
    EXPECT_EQ(alerts[1], "AddToAddressBookFailed");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(receivedLines().size(), 3u);
    PreferenceManager::sharedInstance().setPref(kOrvanePrefContactsAccess, std::int32_t(0));
}
