// The window's search fields and its address and search sheets: engines kept in
// step with the installed ones, plug-ins the front page offers, the search
// command, searching for the selection, and the sheets that stand in for the
// toolbar's fields in windows without a toolbar.
#include "browser/window/ui/BrowserWindowController.h"

#include "browser/addressfield/ui/AutoCompleteTextField.h"
#include "browser/toolbar/ui/BrowserToolbar.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "browser/search/ui/SearchEngineEditor.h"
#include "browser/search/ui/WebSearchField.h"
#include "location/SearchEngineManager.h"
#include "platform/Localization.h"
#include "platform/Menu.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "toolkit/ui/AlertController.h"
#include "web/view/ui/QVBrowserView.h"

namespace orvane {

namespace {

bool boolPreference(const char* key) { return PreferenceManager::sharedInstance().getBooleanPref(key); }

// The three answers one sheet can give. The sheet's window owns them through its object data, so
// they live as long as that window does.
struct SheetActions {
    std::function<void()> ok;
    std::function<void()> cancel;
    std::function<bool()> fieldTakesEscape;
};

// The result is dereferenced without a test, so `window` must be one that makeSheet has set up.
SheetActions& sheetActions(gpointer window)
{
    return *static_cast<SheetActions*>(g_object_get_data(G_OBJECT(window), "orvane-sheet-actions"));
}

// A small modal window on `parent` holding `field` with Cancel and OK. Escape
// and the window manager's close button cancel it like Cancel does, so a sheet
// never goes away without its answer; Escape first goes to the field when
// `fieldTakesEscape` says the field has a use for it (an open completion list).
GtkWindow* makeSheet(GtkWindow* parent, GtkWidget* field, const std::string& titleKey, std::function<void()> ok,
                     std::function<void()> cancel, std::function<bool()> fieldTakesEscape = {})
{
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), localizedString(titleKey).c_str());
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_hide_on_close(GTK_WINDOW(window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, -1);
    // The window takes over the new object and runs the deleter when it is finalized. The
    // callbacks hold the controller's `this`, so they are only of use while the controller exists.
    g_object_set_data_full(G_OBJECT(window), "orvane-sheet-actions",
                           new SheetActions{std::move(ok), std::move(cancel), std::move(fieldTakesEscape)},
                           +[](gpointer p) { delete static_cast<SheetActions*>(p); });
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 16);
    gtk_widget_set_margin_bottom(box, 16);
    gtk_widget_set_margin_start(box, 16);
    gtk_widget_set_margin_end(box, 16);
    gtk_box_append(GTK_BOX(box), field);
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(buttons, GTK_ALIGN_END);
    GtkWidget* cancelButton = gtk_button_new_with_label(localizedString("CancelButtonText").c_str());
    GtkWidget* okButton = gtk_button_new_with_label(localizedString("OKButtonText").c_str());
    gtk_widget_set_name(okButton, "sheet-ok");
    gtk_widget_set_name(cancelButton, "sheet-cancel");
    gtk_widget_add_css_class(okButton, "suggested-action");
    gtk_box_append(GTK_BOX(buttons), cancelButton);
    gtk_box_append(GTK_BOX(buttons), okButton);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(GTK_WINDOW(window), box);
    // The window itself is the user data. The buttons are its children, so the pointer stays good
    // for as long as they can be clicked. Nothing here hides the window; that is left to the
    // callbacks.
    g_signal_connect(okButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer w) { sheetActions(w).ok(); }), window);
    g_signal_connect(cancelButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer w) { sheetActions(w).cancel(); }), window);
    // TRUE keeps GTK from going on to destroy the window, because the same sheet is presented
    // again the next time. Hiding it is the job of the cancel callback.
    g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow* w, gpointer) -> gboolean {
        sheetActions(w).cancel();
        return TRUE;
    }), nullptr);
    GtkEventController* keys = gtk_event_controller_key_new();
    // In the capture phase the window sees the key before the focused field does. In a later phase
    // the field could use up Escape and the sheet would not be cancelled.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                                        gpointer w) -> gboolean {
        // Only a plain Escape counts. The mask leaves out lock states, so Escape with Caps Lock on
        // still cancels, while Shift+Escape goes on to the field.
        if (keyval != GDK_KEY_Escape || (state & gtk_accelerator_get_default_mod_mask()))
            return FALSE;
        SheetActions& actions = sheetActions(w);
        // FALSE lets the key travel on to the field. With a completion list open, the first Escape
        // goes there; once the list is closed, the next one reaches cancel() below.
        if (actions.fieldTakesEscape && actions.fieldTakesEscape())
            return FALSE;
        actions.cancel();
        return TRUE;
    }), window);
    gtk_widget_add_controller(window, keys);
    return GTK_WINDOW(window);
}

} // namespace

// Null when there are no commands, no toolbar or no search field in the toolbar, so callers have
// to test the result. It is looked up on each call, not stored.
WebSearchField* BrowserWindowController::searchField() const
{
    return mCommands && mCommands->toolbar() ? mCommands->toolbar()->webSearchField() : nullptr;
}

// The order matters. The command target must exist before its bare pointer goes to a field, and
// the preferred engine must be noted before the fields are filled, since filling compares against
// it.
void BrowserWindowController::setUpSearchFields()
{
    // One target serves both the toolbar's field and the sheet's. For an installation, the menu
    // item that was chosen carries the plug-in's description as its represented value.
    mSearchCommands = std::make_unique<MenuCallbackTarget>(
        [this](const std::string& action, MenuItem& sender) {
            if (action == "installSearchPlugin:")
                installSearchPlugin(sender.representedValue());
            else if (action == "manageSearchEngines:")
                manageSearchEngines();
            else if (action == "findSearchEngines:")
                findSearchEngines();
        },
        nullptr, std::vector<std::string>{"installSearchPlugin:", "manageSearchEngines:", "findSearchEngines:"});
    if (WebSearchField* field = searchField())
        field->setCommandTarget(mSearchCommands.get());
    mLastKnownPreferredSearchEngine = SearchEngineManager::sharedSearchEngineManager().preferredSearchEngine();
    populateEnginesIntoAllSearchFields();
    mObservers.emplace_back(kInstalledSearchEnginesDidChangeNotification, nullptr,
                            [this](const Notification&) { installedSearchEnginesDidChange(); });
}

// Fills the field's engine list and settles which engine it shows. A field on the default follows
// the default, and a field the user set to something else keeps its choice. Say the default goes
// from A to B: a field showing A moves to B, a field showing C stays on C, and if C has been
// uninstalled it moves to B as well.
void BrowserWindowController::populateEnginesIntoSearchField(WebSearchField* field)
{
    if (!field)
        return;
    auto& manager = SearchEngineManager::sharedSearchEngineManager();
    // Read before the list is replaced, so the choice is the one made under the old list.
    const std::string noted = field->currentSearchEngine();
    field->setSearchEngines(manager.installedSearchEngines());
    const auto names = manager.installedSearchEngineNames();
    const bool stillInstalled = std::find(names.begin(), names.end(), noted) != names.end();
    if (!noted.empty() && stillInstalled && noted != mLastKnownPreferredSearchEngine)
        field->setCurrentSearchEngine(noted);
    else
        field->setCurrentSearchEngine(manager.preferredSearchEngine());
}

void BrowserWindowController::populateEnginesIntoAllSearchFields()
{
    populateEnginesIntoSearchField(searchField());
    populateEnginesIntoSearchField(mSearchSheetField.get());
}

// The last known default is updated only after the fields are filled. Updated first, a field still
// showing the old default A would be compared with the new default B, pass for a deliberate choice
// and stay on A.
void BrowserWindowController::installedSearchEnginesDidChange()
{
    populateEnginesIntoAllSearchFields();
    // The set of installed engines has changed, so the plug-ins are offered afresh: one whose
    // engine is now installed drops out, and one whose engine was removed can come back.
    showSearchPluginDetected(mBrowserView && !mBrowserView->detectedSearchPlugins().empty());
    mLastKnownPreferredSearchEngine = SearchEngineManager::sharedSearchEngineManager().preferredSearchEngine();
}

// Leaves out a plug-in only when an engine from the same URL is installed. A plug-in whose URL is
// missing or not a string can't be matched and stays listed.
bool BrowserWindowController::shouldListDetectedSearchPlugin(const Value& plugin) const
{
    const Value url = plugin.get(kWebSearchPluginURLKey);
    return !(url.isString() && SearchEngineManager::sharedSearchEngineManager().hasSearchEngineFromPluginURL(url.asString()));
}

// With `detected` false or no front page, both fields are handed an empty list, which takes the
// place of what an earlier page offered.
void BrowserWindowController::showSearchPluginDetected(bool detected)
{
    Array plugins;
    if (detected && mBrowserView)
        plugins = mBrowserView->detectedSearchPlugins();
    auto accept = [this](const Value& plugin) { return shouldListDetectedSearchPlugin(plugin); };
    for (WebSearchField* field : {searchField(), mSearchSheetField.get()})
        if (field)
            field->setDetectedSearchPlugins(plugins, accept);
}

// Adds the engine and, on success, selects it in both fields by taking the last of the installed
// names, so this relies on new engines being added at the end. On failure an alert gives the
// plug-in's name and the reason, and the fields keep their engine.
bool BrowserWindowController::installSearchPlugin(const Value& plugin)
{
    auto& manager = SearchEngineManager::sharedSearchEngineManager();
    Error error;
    const std::string page = mBrowserView ? mBrowserView->currentURI() : std::string();
    if (manager.addSearchEngineFromPlugin(plugin, &error, page)) {
        const auto names = manager.installedSearchEngineNames();
        if (!names.empty())
            for (WebSearchField* field : {searchField(), mSearchSheetField.get()})
                if (field)
                    field->setCurrentSearchEngine(names.back());
        return true;
    }
    std::string name = plugin.get(kWebSearchPluginNameKey).isString() ? plugin.get(kWebSearchPluginNameKey).asString()
                                                                         : localizedString("UnknownSearchPluginName");
    std::string message = localizedString("SearchPluginInstallationErrorMessage");
    // Each pass fills the first placeholder still left, so the name must come before the reason.
    // "%@ failed: %@" with "Foo" and "no URL" becomes "Foo failed: no URL". A part with no
    // placeholder left is dropped.
    for (const std::string& part : {name, error.message})
        if (auto p = message.find("%@"); p != std::string::npos)
            message.replace(p, 2, part);
    AlertController::Identifier question("SearchPluginInstallationErrorTitle");
    AlertController::sharedController().alert(window(), localizedString("SearchPluginInstallationErrorTitle"), message);
    return false;
}

void BrowserWindowController::manageSearchEngines()
{
    SearchEngineEditor::sharedSearchEngineEditor().showSearchEngineEditor();
}

void BrowserWindowController::findSearchEngines()
{
    const std::string page = localizedString("FindEnginesPage", "WebsiteDefaults");
    // Getting back the key itself, or nothing, counts as having no such page, so no tab is opened
    // on a meaningless address.
    if (page.empty() || page == "FindEnginesPage")
        return;
    openNewTabWithURL(page, std::nullopt, false, false, false);
}

// ---- the search command and the search fields' actions

void BrowserWindowController::focusSearchBar()
{
    // The page gives up its active state before the field takes the focus. This happens even when
    // the toolbar has no search field.
    if (mBrowserView)
        mBrowserView->setBrowserActive(false);
    if (WebSearchField* field = searchField())
        field->selectText();
}

// Chooses where the user types the search. With a visible toolbar it is the address field in
// enhanced mode, otherwise the search field; without a toolbar it is the sheet, in either mode.
void BrowserWindowController::performAppropriateSearchAction()
{
    window();
    const bool enhanced = boolPreference(kOrvanePrefEnhancedMode);
    if (enhanced && toolbarIsVisible()) {
        focusURLBar(); // the address field searches in this mode
        return;
    }
    WebSearchField* field = searchField();
    // A field can exist without being on screen, and focusing it then would show the user nothing.
    // Mapped is the state that tells, and the sheet steps in otherwise.
    if (toolbarIsVisible() && field && gtk_widget_get_mapped(field->widget()))
        focusSearchBar();
    else
        beginSearchSheet();
}

// The sheet is built the first time it is needed and only hidden afterwards. The new field needs
// its own filling here, because setUpSearchFields could reach only the fields that existed then.
void BrowserWindowController::beginSearchSheet()
{
    if (!mSearchSheetField) {
        mSearchSheetField = std::make_unique<WebSearchField>();
        mSearchSheetField->setCommandTarget(mSearchCommands.get());
        mSearchSheetField->setAction([this](WebSearchField& f) { searchFieldTriggered(f); });
        populateEnginesIntoSearchField(mSearchSheetField.get());
        mSearchSheetWindow = makeSheet(window(), mSearchSheetField->widget(), "SearchSheetTitle",
                                       [this] { endSearchSheet(); }, [this] { cancelSearchSheet(); });
        // GLib sets the member to null when the window is finalized; endSearchSheet and
        // cancelSearchSheet test for that.
        g_object_add_weak_pointer(G_OBJECT(mSearchSheetWindow), reinterpret_cast<gpointer*>(&mSearchSheetWindow));
    }
    // Done at each opening, since a field just made hasn't yet been told what the front page
    // offers.
    showSearchPluginDetected(mBrowserView && !mBrowserView->detectedSearchPlugins().empty());
    gtk_window_present(mSearchSheetWindow);
    mSearchSheetField->selectText();
}

// OK passes on whatever the field holds, even nothing, as Return does. The modal sheet is hidden
// before the search begins; the controller owns the field, so its text can still be read.
void BrowserWindowController::endSearchSheet()
{
    if (!mSearchSheetWindow)
        return;
    gtk_widget_set_visible(GTK_WIDGET(mSearchSheetWindow), FALSE);
    performSearch(*mSearchSheetField, kDestinationCurrentTab, false);
}

// The typed text is left in the field, so the next opening shows it again, selected.
void BrowserWindowController::cancelSearchSheet()
{
    if (mSearchSheetWindow)
        gtk_widget_set_visible(GTK_WIDGET(mSearchSheetWindow), FALSE);
}

void BrowserWindowController::searchFieldTriggered(WebSearchField& field)
{
    // Return in an empty field searches the engine's own site; anything else
    // that sends an empty field (a drop of empty text) searches nothing.
    if (field.stringValue().empty() && !field.triggeredByReturnKey())
        return;
    // The handler takes any search field, so comparing addresses tells whether the sheet has to be
    // put away before the search.
    if (&field == mSearchSheetField.get() && mSearchSheetWindow)
        gtk_widget_set_visible(GTK_WIDGET(mSearchSheetWindow), FALSE);
    performSearch(field, kDestinationCurrentTab, false);
}

// The URL comes from the engine chosen in this very field, which may differ from the preferred one
// and from the other field's choice.
void BrowserWindowController::performSearch(WebSearchField& field, int destination, bool inBackground)
{
    performSearchString(field.stringValue(), field.currentSearchURL(), destination, inBackground);
}

// The selection goes through the toolbar's field, so the user sees what was searched for and the
// engine chosen there is used. Without that field, or without a view, nothing happens. The result
// opens in a new tab or window, leaving the page with the selection in place.
void BrowserWindowController::searchForSelection()
{
    WebSearchField* field = searchField();
    QVBrowserView* view = activeBrowserView();
    if (!field || !view)
        return;
    field->setStringValue(view->selectedText());
    field->selectText();
    const bool tabs = boolPreference(kParunPrefOpenTabsForMiddleClick);
    const int destination = tabs ? kDestinationNewTab : kDestinationNewWindow;
    performSearch(*field, destination, shouldLoadInBackgroundForDestination(destination));
}

// ---- the address sheet

void BrowserWindowController::performAppropriateLocationAction()
{
    window();
    if (toolbarIsVisible() && mURLBar && gtk_widget_get_mapped(mURLBar->widget()))
        focusURLBar();
    else
        beginLocationSheet();
}

void BrowserWindowController::beginLocationSheet()
{
    if (!mLocationSheetField) {
        mLocationSheetField = std::make_unique<AutoCompleteTextField>();
        // The last callback keeps Escape for an open completion list, so the user can dismiss the
        // list without losing the sheet.
        mLocationSheetWindow = makeSheet(window(), mLocationSheetField->container(), "LocationSheetTitle",
                                         [this] { endLocationSheet(); }, [this] { cancelLocationSheet(); },
                                         [this] { return mLocationSheetField->isOpen(); });
        g_object_add_weak_pointer(G_OBJECT(mLocationSheetWindow), reinterpret_cast<gpointer*>(&mLocationSheetWindow));
        // Return in the field and the OK button end the sheet in the same way.
        mLocationSheetField->setAction([this] { endLocationSheet(); });
    }
    // Set at every opening, so the sheet starts from the toolbar's current address, not from text
    // left by an earlier cancel. Without an address field it starts empty.
    mLocationSheetField->setURI(mURLBar ? mURLBar->text() : std::string());
    gtk_window_present(mLocationSheetWindow);
    mLocationSheetField->selectAll();
}

// The sheet is hidden first, then the field itself is handed over, so its text must stay untouched
// until then.
void BrowserWindowController::endLocationSheet()
{
    if (!mLocationSheetWindow)
        return;
    gtk_widget_set_visible(GTK_WIDGET(mLocationSheetWindow), FALSE);
    goToLocationFromToolbarURLField(mLocationSheetField.get(), kDestinationCurrentTab, false);
}

void BrowserWindowController::cancelLocationSheet()
{
    if (mLocationSheetWindow)
        gtk_widget_set_visible(GTK_WIDGET(mLocationSheetWindow), FALSE);
}

} // namespace orvane
