/*
 * Carries a page's context menu between the web view, the pure menu builder and the window.
 * onShowContextMenu() must come first: it records what was clicked and in which tab. contextMenu()
 * then gathers the state of tab, window and spell checker, has the menu built with this object as
 * target and keeps it. A chosen item comes back through performAction(), which works from the
 * recorded click, and the record is cleared shortly after the menu has closed. The tab may go away
 * at any point in between, so liveTab() is asked again before it is used.
 */
#include "browser/contextmenu/ui/PageContextMenuController.h"

#include "bookmarks/AddressBook.h"
#include "bookmarks/QVContactsAccess.h"
#include "bookmarks/ui/ContactsAccessRequest.h"
#include "browser/core/LinkPolicy.h"
#include "browser/core/ui/BrowserWindowHost.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/PasteboardExtras.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/URLExtras.h"
#include "web/view/SpellChecker.h"
#include "web/view/ui/QVBrowserView.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <set>

namespace orvane {

namespace {

// These strings have to match the actions given to the items in PageContextMenu.cpp and the
// branches of performAction(). A new action needs all three.
const std::set<std::string>& menuActions()
{
    static const std::set<std::string> actions = {
        "openLinkInNewWindow:", "openLinkInNewTab:", "saveLinkAs:", "copyLinkLocation:", "sendURLFromLink:",
        "copyAddressToClipboard:", "saveImageAs:", "copyImage:", "copyImageLocation:", "viewOnlyThisImage:",
        "frameToNewWindow:", "frameToNewTab:", "frameToThisWindow:", "savePageAs:", "saveFrameAs:", "replaceWord:",
        "ignoreWord:", "learnWord:", "toggleSpellingEnabled:", "setSpellingLanguage:", "back:", "forward:",
        "reload:", "copy:", "cut:", "paste:", "addBookmark:", "viewSource:", "addToAddressBook:"};
    return actions;
}

// One saver is shared by all controllers, so replacing it affects each window. An empty one makes
// contextMenu() report that documents cannot be saved, which disables the save items.
PageContextMenuController::DocumentSaver& documentSaver()
{
    // The tab's own Save Page road, with the format panel; tests may put another.
    static PageContextMenuController::DocumentSaver saver = [](BrowserWrapper& tab, bool frameOnly) {
        if (QVBrowserView* view = tab.browserView())
            view->saveDocument(frameOnly);
    };
    return saver;
}

// Asks for the manager without creating it; while there is none, a preference reads as false.
bool boolPref(const char* key)
{
    auto* prefs = PreferenceManager::sharedInstanceDontCreate();
    return prefs && prefs->getBooleanPref(key);
}

// Supplies the file name for saving an image. A path of "/a/b/cat.png/" gives "cat.png", and the
// query is not part of the path. Text that is not a valid URI is treated as a path as a whole.
std::string lastPathComponent(const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    // The path belongs to the GUri, so it is copied before the reference is dropped.
    std::string path = uri ? g_uri_get_path(uri) : url;
    if (uri)
        g_uri_unref(uri);
    // The size test keeps a lone "/" from being emptied; its last component is then the empty
    // string.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // A stray percent sign, as in "100%.png", makes this return null, and the name is kept as it
    // is.
    GCharPtr unescaped(g_uri_unescape_string(last.c_str(), nullptr));
    return unescaped ? std::string(unescaped.get()) : last;
}

} // namespace

void PageContextMenuController::setDocumentSaver(DocumentSaver saver) { documentSaver() = std::move(saver); }

std::vector<std::pair<std::string, std::string>> PageContextMenuController::spellingLanguages()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& id : SpellChecker::sharedSpellChecker().availableLanguages())
        out.emplace_back(id, PageContextMenu::languageDisplayName(id));
    return out;
}

PageContextMenuController::PageContextMenuController(BrowserWindowHost& controller) : mController(controller) {}

// A delayed clearContextMenuTarget() holds a bare pointer to this object, so it has to be
// cancelled before the object goes.
PageContextMenuController::~PageContextMenuController() { RunLoop::cancelPreviousPerformRequests(this); }

// Cancelling comes first because the previous menu may have closed with its delayed clearing still
// waiting; that call would wipe the click recorded here.
void PageContextMenuController::onShowContextMenu(const QVContextMenuInfo& info, BrowserWrapper& tab)
{
    // A new menu replaces the one before it.
    RunLoop::cancelPreviousPerformRequests(this);
    mDismissed = SignalConnection();
    mMenu.reset();
    mInfo = info;
    mTab = &tab;
    // mTab is a bare pointer and does not keep the tab alive; the token is what tells later
    // whether it may still be followed.
    mTabAlive = tab.aliveToken();
}

// From here on performAction() does nothing, since neither tab nor click is recorded, until the
// next onShowContextMenu().
void PageContextMenuController::clearContextMenuTarget()
{
    mInfo.reset();
    mTab = nullptr;
    mTabAlive.reset();
    mMenu.reset();
    mDismissed = SignalConnection();
}

// The token has to be tested before isClosed(), which would otherwise be called on a tab that may
// be gone.
BrowserWrapper* PageContextMenuController::liveTab() const
{
    if (!mTab || mTabAlive.expired() || mTab->isClosed())
        return nullptr;
    return mTab;
}

// An empty string stands for no recorded click as well as for a click that was not on a link.
std::string PageContextMenuController::contextMenuNodeHrefText() const
{
    return mInfo && mInfo->linkURL() ? *mInfo->linkURL() : std::string();
}

std::string PageContextMenuController::contextMenuNodeDocumentURL() const
{
    return mInfo && mInfo->documentURL() ? *mInfo->documentURL() : std::string();
}

// Needs a click recorded for this very tab, otherwise there is no menu. The returned menu stays
// owned by this object and lasts until the next click or the clearing after dismissal, so the
// caller must not keep it longer.
Menu* PageContextMenuController::contextMenu(BrowserWrapper& tab)
{
    if (!mInfo || mTab != &tab || !liveTab())
        return nullptr;
    QVBrowserView* view = tab.browserView();
    PageContextMenuState s;
    s.flags = mInfo->flags();
    s.linkURL = mInfo->linkURL();
    s.linkText = mInfo->linkText();
    s.imageURL = mInfo->imageURL();
    s.documentURL = mInfo->documentURL();
    s.pageURL = tab.currentURI();
    s.bookmarkable = tab.isBookmarkable();
    s.openTabsForMiddleClick = boolPref(kParunPrefOpenTabsForMiddleClick);
    s.canSaveDocuments = bool(documentSaver());
    s.validatesSavePage = mController.validateWindowAction("savePage:");
    s.validatesViewSource = mController.validateWindowAction("viewSource:");
    s.suppressWindowActions = mController.shouldSuppressWindowActions();
    // Without a view the defaults of the state hold: nothing to copy, no history to go through and
    // no spelling.
    if (view) {
        // What can be copied: in editable text WebKit's editor knows; elsewhere the
        // selection the page reported with the click (WebKit's editor state is not
        // refreshed for every change of a selection outside editable text).
        if (s.flags & (QVContextMenuInfo::kEditable | QVContextMenuInfo::kEditableOther))
            s.canCopy = view->canCopy();
        else
            s.canCopy = mInfo->selectedText() && !mInfo->selectedText()->empty();
        s.canGoBack = view->canGoBack();
        s.canGoForward = view->canGoForward();
        if (s.flags & (QVContextMenuInfo::kEditable | QVContextMenuInfo::kEditableOther)) {
            // The limit matches the number of guesses the builder shows, so no more are asked for
            // than fit.
            s.spellingGuesses = view->suggestionsForCurrentWordWithMax(PageContextMenu::kMaxSpellingGuesses);
            s.spellingEnabled = view->isSpellingEnabledForCurrentEditor();
            s.spellingLanguages = spellingLanguages();
            s.spellingLanguage = SpellChecker::sharedSpellChecker().language();
        }
    }
    if ((s.flags & QVContextMenuInfo::kLink) && PageContextMenu::mailAddresses(s.linkURL)) {
        // The cards are read once for the menu, and only with contacts permission.
        auto book = std::make_shared<AddressBook>(AddressBook::allowedContacts());
        // The shared pointer lets the stored function be copied and keeps the cards in memory for
        // as long as a copy of it exists.
        s.addressBookName = [book](const std::string& address) { return book->realNameForEmailAddress(address); };
    }
    mMenu = PageContextMenu::contextMenu(s, this);
    if (!mMenu)
        return nullptr;
    // The menu and what it was opened on live until it has closed; an item chosen
    // as it closes still finds them.
    if (view && view->webView()) {
        // The swapped form passes this controller as the first argument of the handler. The unary
        // plus turns the lambda into a plain function pointer, which the callback macro needs.
        mDismissed = SignalConnection(view->webView(), g_signal_connect_swapped(view->webView(), "context-menu-dismissed",
            G_CALLBACK(+[](PageContextMenuController* self) {
                // Waits for the run loop, because the action of a chosen item can arrive after the
                // dismissal and still needs the click and the tab. The request is filed under this
                // controller, which is how a new click or the destructor can cancel it.
                RunLoop::performAfterDelay(self, 0, [self] { self->clearContextMenuTarget(); });
            }), this));
    }
    return mMenu.get();
}

// Tells whether the name is known, not whether the item is enabled at the moment.
bool PageContextMenuController::respondsToAction(const std::string& action) const
{
    return menuActions().count(action) != 0;
}

// Handles the action of a chosen item for the tab that was clicked, which need not be the one in
// front. If that tab has closed or the click has been cleared, the action is dropped without a
// message.
void PageContextMenuController::performAction(const std::string& a, MenuItem& sender)
{
    BrowserWrapper* tab = liveTab();
    if (!tab || !mInfo)
        return;
    QVBrowserView* view = tab->browserView();
    // Copied, so the values read below last through the action even if the recorded click is
    // cleared meanwhile.
    const QVContextMenuInfo info = *mInfo;
    // Matters for the two window commands at the end. For these the Shift bit of the item's mask
    // is passed along as well, which tells the alternate of View Source from its base item.
    const bool isFront = mController.browserWrapper() == tab;
    if (a == "openLinkInNewWindow:" || a == "openLinkInNewTab:") {
        openLinkInNewWindowOrTab(a == "openLinkInNewWindow:");
    } else if (a == "saveLinkAs:") {
        if (view && info.linkURL() && !info.linkURL()->empty())
            view->saveURL(*info.linkURL(), info.linkText());
    } else if (a == "saveImageAs:") {
        // An image has no link text to offer as a name, so the end of its address serves instead.
        if (view && info.imageURL() && !info.imageURL()->empty())
            view->saveURL(*info.imageURL(), lastPathComponent(*info.imageURL()));
    } else if (a == "copyLinkLocation:") {
        copyURL(info.linkURL().value_or(""));
    } else if (a == "copyImageLocation:") {
        copyURL(info.imageURL().value_or(""));
    } else if (a == "copyImage:") {
        copyImage();
    } else if (a == "sendURLFromLink:") {
        if (!info.linkURL() || info.linkURL()->empty())
            return;
        // The link goes into the body as a parameter value and is encoded for that; a bare "&" in
        // it would otherwise end the body early.
        std::string mail = "mailto:?body=" + URIUtils::stringByEncodingURLParameter("<" + *info.linkURL() + ">");
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(mail.c_str(), nullptr, &error)) {
            Log::warning("No mail program took the link: %s", error ? error->message : "");
            g_clear_error(&error);
        }
    } else if (a == "copyAddressToClipboard:") {
        // The addresses are taken from the link again and copied as written there, percent escapes
        // included. The address-book items, in contrast, carry the decoded form.
        auto addresses = PageContextMenu::mailAddresses(info.linkURL());
        if (!addresses || addresses->empty())
            return;
        std::string joined;
        // The comma goes in once there is some text, so "a" and "b" give "a,b" and an empty first
        // address leaves no comma in front.
        for (const std::string& address : *addresses)
            joined += (joined.empty() ? "" : ",") + address;
        auto pb = Pasteboard::generalPasteboard();
        pb->declareTypes({kPasteboardTypeString}, nullptr);
        pb->setString(joined, kPasteboardTypeString);
    } else if (a == "addToAddressBook:") {
        // The value is the decoded address that the builder stored in the item.
        if (sender.representedValue().isString())
            addToAddressBook(sender.representedValue().asString());
    } else if (a == "viewOnlyThisImage:") {
        viewOnlyThisImage(sender);
    } else if (a == "frameToNewWindow:" || a == "frameToNewTab:" || a == "frameToThisWindow:") {
        // This is the address of the frame that was clicked. The three actions differ in where it
        // is loaded, and each passes no referrer.
        std::string url = info.documentURL().value_or("");
        if (url.empty())
            return;
        if (a == "frameToNewWindow:")
            mController.openNewWindowWithURL(url, std::nullopt, false, false);
        else if (a == "frameToNewTab:")
            mController.openNewTabWithURL(url, std::nullopt, false, false, false);
        else
            tab->loadURI(url, std::nullopt, 0, true, false);
    } else if (a == "savePageAs:" || a == "saveFrameAs:") {
        if (documentSaver())
            documentSaver()(*tab, a == "saveFrameAs:");
    } else if (a == "replaceWord:") {
        if (view)
            view->replaceCurrentWordWith(sender.title());
    } else if (a == "ignoreWord:") {
        if (view)
            view->ignoreCurrentWord();
    } else if (a == "learnWord:") {
        if (view)
            view->learnCurrentWord();
    } else if (a == "toggleSpellingEnabled:") {
        // Sets the opposite of the check mark the item was built with.
        if (view)
            view->setSpellingEnabledForCurrentEditor(sender.state() != ControlState::On);
    } else if (a == "setSpellingLanguage:") {
        if (view && sender.representedValue().isString())
            view->setSpellingLanguage(sender.representedValue().asString());
    } else if (a == "back:") {
        if (view)
            view->goBack();
    } else if (a == "forward:") {
        if (view)
            view->goForward();
    } else if (a == "reload:") {
        tab->reload(0);
    } else if (a == "copy:") {
        if (view)
            view->copy();
    } else if (a == "cut:") {
        if (view)
            view->cut();
    } else if (a == "paste:") {
        if (view)
            view->paste();
    } else if (a == "addBookmark:" || a == "viewSource:") {
        // Window commands act on the front tab: only while the menu's tab is in front.
        if (isFront && mController.validateWindowAction(a))
            mController.performWindowCommand(a, &sender, sender.keyEquivalentModifierMask() & EventModifierFlags::Shift);
    }
}

// The answer about access may come after this call has returned, so the rest of the work is in the
// callback, with the address copied into it.
void PageContextMenuController::addToAddressBook(const std::string& address)
{
    if (address.empty())
        return;
    GtkWindow* window = mController.window();
    // The callback may outlive this controller. The weak pointer does not extend its life but
    // shows whether it is still there.
    std::weak_ptr<bool> alive = mAlive;
    requestContactsAccessForWindow(window, [this, alive, address](bool granted) {
        // Both tests come before the first use of a member, as the captured pointer is of no use
        // once the token has expired.
        if (!granted || alive.expired())
            return;
        AddressBook book = AddressBook::allowedContacts();
        // The card found is owned by the local book, so its file is used while the book is in
        // scope. An address that already has a card opens that card and no second one is written.
        if (const AddressBookContact* card = book.recordFromEmail(address)) {
            openContactCard(card->file);
            return;
        }
        std::string error;
        // No value means that nothing was written, and the reason is then in the error text, which
        // goes to the log and into the alert.
        std::optional<std::string> path = VCardWriter::addNewPersonFromEmail(QVContactsAccess::contactsFolder(), address, &error);
        if (!path) {
            Log::warning("No card was written for %s: %s", address.c_str(), error.c_str());
            std::string message = localizedString("AddToAddressBookFailed");
            // Two is the length of "%@". A translation without the placeholder is shown as it
            // stands.
            if (auto at = message.find("%@"); at != std::string::npos)
                message.replace(at, 2, address);
            AlertController::Identifier id("AddToAddressBookFailed");
            AlertController::sharedController().alert(mController.window(), message, error);
            return;
        }
        // The new card opens for editing, as a card added in a contacts program does.
        openContactCard(*path);
    });
}

void PageContextMenuController::openContactCard(const std::string& path)
{
    // The desktop's program for contact cards opens the card's file.
    GFile* file = g_file_new_for_path(path.c_str());
    // The launcher takes a URI and not a path. The string is a separate allocation, so the file
    // object can be released right after.
    GCharPtr uri(g_file_get_uri(file));
    g_object_unref(file);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
        Log::warning("No program opened the contact card %s: %s", path.c_str(), error ? error->message : "");
        g_clear_error(&error);
        // The window may be gone by now, since this can run from the delayed access callback; then
        // the log entry is the only sign of the failure.
        if (GtkWindow* window = mController.window())
            gtk_widget_error_bell(GTK_WIDGET(window));
    }
}

void PageContextMenuController::openLinkInNewWindowOrTab(bool newWindow)
{
    BrowserWrapper* tab = liveTab();
    std::string link = contextMenuNodeHrefText();
    if (!tab || link.empty())
        return;
    // Asks the view for the address at the time of the action, whereas the menu was built with the
    // tab's current URI. The two can differ, and this one decides. It also becomes the referrer.
    const std::string page = tab->browserView() ? tab->browserView()->focusedURLString() : tab->currentURI();
    // The menu hides these items for such links, but the action decides for itself.
    if (!IsLinkOpenableFromPage(link, page)) {
        Log::message("A page's link was not opened in a new %s: %s", newWindow ? "window" : "tab", link.c_str());
        return;
    }
    bool background = BrowserWindowHost::shouldLoadInBackgroundForDestination(newWindow ? kDestinationNewWindow : kDestinationNewTab);
    // An unknown page means no referrer at all and not an empty one.
    std::optional<std::string> referrer = page.empty() ? std::nullopt : std::optional<std::string>(page);
    if (newWindow)
        mController.openNewWindowWithURL(link, referrer, background, false);
    else
        mController.openNewTabWithURL(link, referrer, background, false, true);
}

// "Open Image" and its two alternates arrive here with the same action and are told apart by their
// modifiers. No modifier loads the image in the clicked tab; Command, with or without Shift, opens
// it elsewhere.
void PageContextMenuController::viewOnlyThisImage(const MenuItem& sender)
{
    BrowserWrapper* tab = liveTab();
    std::string image = mInfo && mInfo->imageURL() ? *mInfo->imageURL() : std::string();
    if (!tab || image.empty())
        return;
    const std::string page = tab->browserView() ? tab->browserView()->focusedURLString() : tab->currentURI();
    std::optional<std::string> referrer = page.empty() ? std::nullopt : std::optional<std::string>(page);
    if (!(sender.keyEquivalentModifierMask() & EventModifierFlags::Command)) {
        tab->loadURI(image, referrer, 0, true, false);
        return;
    }
    // The same preference chose the wording of the alternates when the menu was built, which keeps
    // title and destination in step. The item is passed on so that its modifiers can count in the
    // choice between front and background.
    const int destination = boolPref(kParunPrefOpenTabsForMiddleClick) ? kDestinationNewTab : kDestinationNewWindow;
    bool background = BrowserWindowHost::shouldLoadInBackgroundForDestination(destination, &sender);
    if (destination == kDestinationNewTab)
        mController.openNewTabWithURL(image, referrer, background, false, false);
    else
        mController.openNewWindowWithURL(image, referrer, background, false);
}

// An empty address returns before the pasteboard is touched, so its present content stays.
void PageContextMenuController::copyURL(const std::string& url)
{
    if (url.empty())
        return;
    auto pb = Pasteboard::generalPasteboard();
    PasteboardLinks::declareURLPasteboardWithAdditionalTypes(*pb, {}, nullptr);
    PasteboardLinks::setDataForURL(*pb, url, std::nullopt);
}

void PageContextMenuController::copyImage()
{
    BrowserWrapper* tab = liveTab();
    std::string image = mInfo && mInfo->imageURL() ? *mInfo->imageURL() : std::string();
    if (!tab || !tab->browserView() || image.empty())
        return;
    // Parsed only to see whether the address is a valid URI; the result is dropped at once. An
    // invalid one ends the action without fetching.
    GUri* parsed = g_uri_parse(image.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed)
        return;
    g_uri_unref(parsed);
    // The image arrives later, when the tab may have closed. The reference keeps the widget for
    // the callback, which needs it for the clipboard and the bell and does not use this
    // controller.
    GRef<GtkWidget> anchor = retainGRef(tab->widget());
    tab->browserView()->fetchResourceAtURL(image, [anchor](const std::optional<Data>& data, const std::optional<Error>&) {
        GdkTexture* texture = nullptr;
        // A failed fetch, an empty answer and data that is not a readable image all leave the
        // texture null and end in the bell, with the clipboard unchanged.
        if (data && !data->empty()) {
            // g_bytes_new() copies the data, so the texture does not depend on the buffer handed
            // to the callback.
            GBytes* bytes = g_bytes_new(data->data(), data->size());
            texture = gdk_texture_new_from_bytes(bytes, nullptr);
            g_bytes_unref(bytes);
        }
        if (!texture) {
            gtk_widget_error_bell(anchor.get());
            return;
        }
        // The clipboard takes its own reference to the texture, so the one held here is released
        // afterwards.
        gdk_clipboard_set_texture(gtk_widget_get_clipboard(anchor.get()), texture);
        g_object_unref(texture);
    });
}

} // namespace orvane
