/*
 * Runs the one preferences window: it loads the panes, builds a row of toggle buttons for them and
 * swaps the chosen pane's view into the content box. A switch or a close first asks the current
 * pane, which may agree, put its answer off or refuse. A put-off answer is remembered in
 * mPendingPaneIdentifier or mCloseWhenPaneIsReady, and doUnselect() finishes the work once the
 * pane is ready. Panes are fetched through paneForIdentifier(), each with a host from mHosts.
 * Closing hides the window instead of destroying it, so the panes and the selection are still
 * there for the next showPreferences().
 */
#include "app/ui/JQPreferencesController.h"

#include "app/PreferencePaneTrustCheck.h"
#include "browser/core/PreferencesOpener.h"
#include "browser/apps/ui/AppListPopUp.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "profile/PreferenceManager.h"
#include "toolkit/ui/AlertController.h"

#include <algorithm>

namespace orvane {
namespace {

// Holds the controller in a function-local static, so that it can be made on demand and emptied
// again by clearSharedInstance().
std::unique_ptr<JQPreferencesController>& shared()
{
    static std::unique_ptr<JQPreferencesController> controller;
    return controller;
}

// Puts a in place of the first %s or %@ and b in place of each later one. "%@ by %@" with "Pane"
// and "Ann" gives "Pane by Ann". Only the format is scanned, so a % inside an inserted text is
// left alone, and so is a % that ends the format or stands before any other character.
std::string fill(const std::string& format, const std::string& a, const std::string& b = {})
{
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == '@')) {
            out += used++ == 0 ? a : b;
            // Steps over the letter after the percent sign, which is part of the placeholder.
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

} // namespace

JQPreferencesController& JQPreferencesController::sharedInstance()
{
    // The constructor is private, which rules out std::make_unique.
    if (!shared())
        shared().reset(new JQPreferencesController());
    return *shared();
}

// Null before the first use and again after clearSharedInstance(); asking does not load the panes.
JQPreferencesController* JQPreferencesController::sharedInstanceDontCreate() { return shared().get(); }

void JQPreferencesController::clearSharedInstance()
{
    // gtk_window_close() emits close-request, so an open window still tells its pane and stores
    // the selection before the controller goes. A hidden window did both when it was closed.
    if (auto* c = shared().get()) {
        if (c->mWindow && gtk_widget_get_visible(GTK_WIDGET(c->mWindow)))
            gtk_window_close(c->mWindow);
    }
    // The controller goes whatever the pane answered to the close request.
    shared().reset();
}

std::string JQPreferencesController::generalPaneIdentifier() { return "org.orvane.Orvane.preference.general"; }

void JQPreferencesController::registerAsPreferencesOpener()
{
    // showPreferences() comes first and brings back the stored pane if none is selected yet; the
    // requested pane is then reached by an ordinary switch, so the pane being left is asked as
    // usual.
    PreferencesOpener::setOpener([](const std::string& identifier) {
        JQPreferencesController& controller = sharedInstance();
        controller.showPreferences();
        controller.selectPreferencePaneByIdentifier(identifier);
    });
}

// The order matters: the panes are loaded, then their identifiers are put in order, and only then
// is the window built, because buildWindow() makes one button for each identifier.
JQPreferencesController::JQPreferencesController()
{
    std::string own = PreferencePaneLoader::applicationPaneFolder();
    mLoader = std::make_unique<PreferencePaneLoader>(own, &QVPreferencePaneTrust::shared(), this);
    for (const std::string& folder :
         PreferencePaneLoader::paneFolders(own, PreferenceManager::sharedInstance().profilePath()))
        mLoader->loadPreferencePanesAtPath(folder);
    // Without the property list this stays empty, and the order of the row is left to the loader.
    std::vector<std::string> listed;
    if (auto order = Resources::propertyList("JQPreferencePaneDefaults.plist"))
        for (const Value& v : order->asArray())
            listed.push_back(v.asString());
    mToolbarItemIdentifiers = mLoader->buildPrefPaneIdentifierList(listed);
    buildWindow();
}

JQPreferencesController::~JQPreferencesController()
{
    // The buttons belong to the window, so the pointers to them are dropped before it is
    // destroyed.
    mToolbarItems.clear();
    if (mWindow)
        gtk_window_destroy(mWindow);
    mLoader.reset(); // the panes go before their hosts
}

void JQPreferencesController::buildWindow()
{
    mWindow = GTK_WINDOW(gtk_window_new());
    gtk_widget_set_name(GTK_WIDGET(mWindow), "PreferencesWindow");
    // After an allowed close GTK hides the window and keeps its widgets, so mWindow can be
    // presented again.
    gtk_window_set_hide_on_close(mWindow, true);
    gtk_window_set_resizable(mWindow, false);
    // A reference of the controller's own keeps the object behind mWindow valid independently of
    // GTK's list of windows.
    g_object_ref_sink(mWindow);
    // Returning true stops the close. False lets GTK go on to hide the window, by which time
    // windowWillClose() has told the pane and stored the selection.
    g_signal_connect(mWindow, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
        auto* c = static_cast<JQPreferencesController*>(self);
        if (!c->windowShouldClose())
            return true;
        c->windowWillClose();
        return false;
    }), this);
    // The property changes both when the window gains and when it loses activity; only the gain is
    // passed to the pane.
    g_signal_connect(mWindow, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer self) {
        auto* c = static_cast<JQPreferencesController*>(self);
        if (gtk_window_is_active(w))
            if (PreferencePane* pane = c->currentPane())
                pane->didActivate();
    }), this);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                                         gpointer self) -> gboolean {
        auto* c = static_cast<JQPreferencesController*>(self);
        // Escape together with Control, Shift or Alt is not a cancel and goes on to the other
        // handlers.
        if (keyval == GDK_KEY_Escape && !(state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK))) {
            c->cancel();
            return true;
        }
        // Close Window: as the close button, the edit in progress is kept.
        if ((state & GDK_CONTROL_MASK) && (keyval == GDK_KEY_w || keyval == GDK_KEY_W)) {
            gtk_window_close(c->mWindow);
            return true;
        }
        return false;
    }), this);
    gtk_widget_add_controller(GTK_WIDGET(mWindow), keys);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    mToolbar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    gtk_widget_set_name(mToolbar, "preferences.toolbar.1");
    gtk_widget_set_margin_start(mToolbar, 6);
    gtk_widget_set_margin_end(mToolbar, 6);
    gtk_widget_set_margin_top(mToolbar, 6);
    gtk_widget_set_margin_bottom(mToolbar, 6);
    // The first button anchors the group and the later ones join it, so GTK keeps at most one of
    // them active.
    GtkToggleButton* group = nullptr;
    for (const std::string& identifier : mToolbarItemIdentifiers) {
        std::string label = mLoader->labelForPane(identifier);
        GtkWidget* item = gtk_toggle_button_new();
        GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        GtkWidget* icon = gtk_image_new();
        setPaneImage(icon, identifier);
        gtk_image_set_icon_size(GTK_IMAGE(icon), GTK_ICON_SIZE_LARGE);
        gtk_box_append(GTK_BOX(inner), icon);
        gtk_box_append(GTK_BOX(inner), gtk_label_new(localizedString(label).c_str()));
        gtk_button_set_child(GTK_BUTTON(item), inner);
        gtk_widget_add_css_class(item, "flat");
        gtk_widget_set_tooltip_text(item, localizedString(label).c_str());
        gtk_widget_set_name(item, identifier.c_str());
        if (group)
            gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(item), group);
        else
            group = GTK_TOGGLE_BUTTON(item);
        // The button owns its copy of the identifier and frees it when it goes, so the click
        // handler depends on no string held elsewhere.
        g_object_set_data_full(G_OBJECT(item), "pane-identifier", g_strdup(identifier.c_str()), g_free);
        g_signal_connect(item, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer self) {
            auto* c = static_cast<JQPreferencesController*>(self);
            // mMarking is set while markSelectedItem() changes the toggles; a click seen during
            // that time is not a choice of the user.
            if (c->mMarking)
                return;
            auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "pane-identifier"));
            c->selectPreferencePaneByIdentifier(id);
            // GTK has already activated the clicked button. If the current pane refused or put off
            // the switch, this moves the mark back to the pane still shown.
            c->markSelectedItem();
        }), this);
        gtk_box_append(GTK_BOX(mToolbar), item);
        mToolbarItems[identifier] = item;
    }
    gtk_box_append(GTK_BOX(box), mToolbar);
    gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    mContent = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), mContent);

    mLoadingView = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    // The loading view is put into mContent and taken out again; this reference keeps it alive
    // while it has no parent.
    g_object_ref_sink(mLoadingView);
    gtk_widget_set_margin_top(mLoadingView, 40);
    gtk_widget_set_margin_bottom(mLoadingView, 40);
    gtk_widget_set_halign(mLoadingView, GTK_ALIGN_CENTER);
    mLoadingImageView = gtk_image_new_from_icon_name(kPlaceholderIconName);
    mLoadingTextField = gtk_label_new(nullptr);
    gtk_box_append(GTK_BOX(mLoadingView), mLoadingImageView);
    gtk_box_append(GTK_BOX(mLoadingView), mLoadingTextField);
    gtk_window_set_child(mWindow, box);
    gtk_window_set_title(mWindow, localizedString("Preferences").c_str());
}

GtkWidget* JQPreferencesController::toolbarItemForIdentifier(const std::string& identifier) const
{
    auto it = mToolbarItems.find(identifier);
    return it == mToolbarItems.end() ? nullptr : it->second;
}

void JQPreferencesController::setPaneImage(GtkWidget* image, const std::string& identifier) const
{
    if (std::string file = mLoader->imageForPane(identifier); !file.empty()) {
        gtk_image_set_from_file(GTK_IMAGE(image), file.c_str());
        return;
    }
    // The theme is asked before the name is used, since a name it lacks would show as a broken
    // image; an empty name goes straight to the placeholder.
    std::string name = mLoader->iconNameForPane(identifier);
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(image));
    if (name.empty() || !gtk_icon_theme_has_icon(theme, name.c_str()))
        name = kPlaceholderIconName;
    gtk_image_set_from_icon_name(GTK_IMAGE(image), name.c_str());
}

// Null until a first pane has been selected.
PreferencePane* JQPreferencesController::currentPane()
{
    return mCurrentPaneIdentifier.empty() ? nullptr : paneForIdentifier(mCurrentPaneIdentifier);
}

// Checks the identifier before touching mHosts, so an unknown pane leaves no entry behind. The
// host is made on the first request and handed to the loader again on each later one.
PreferencePane* JQPreferencesController::paneForIdentifier(const std::string& identifier)
{
    const PaneBundle* bundle = mLoader->bundleForIdentifier(identifier);
    if (!bundle)
        return nullptr;
    auto& host = mHosts[identifier];
    if (!host) {
        host = std::make_unique<PreferenceStorePaneHost>(bundle->path);
        host->setApplicationPopUpMaker([](ApplicationList list) -> void* {
            return AppListPopUp::createForDefault(list == ApplicationList::Browsers ? AppListPopUp::Kind::Browsers
                                                                                  : AppListPopUp::Kind::FeedReaders)
                .widget();
        });
    }
    PreferencePane* pane = mLoader->paneForIdentifier(identifier, host.get());
    // A pane that answered "later" reports through this handler, and doUnselect() then finishes
    // the waiting switch or close.
    if (pane)
        pane->setDoUnselectHandler([this] { doUnselect(); });
    return pane;
}

// Removing a view from the box drops the box's reference, so a view that is to be shown again
// needs another owner. Null empties the content.
void JQPreferencesController::showContent(GtkWidget* view)
{
    // GTK refuses to append a widget that already has a parent, so the view already shown is left
    // where it is.
    if (mShownView == view)
        return;
    if (mShownView)
        gtk_box_remove(GTK_BOX(mContent), mShownView);
    mShownView = view;
    if (view)
        gtk_box_append(GTK_BOX(mContent), view);
}

// Sets the row from mCurrentPaneIdentifier and not from the last click; with no current pane every
// button is off.
void JQPreferencesController::markSelectedItem()
{
    mMarking = true;
    for (auto& [identifier, item] : mToolbarItems)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(item), identifier == mCurrentPaneIdentifier);
    mMarking = false;
}

// Switches panes in a fixed order. From A to B: A is asked, B's view is loaded, B gets willSelect,
// A gets willUnselect, the views are exchanged, A gets didUnselect and B gets didSelect.
void JQPreferencesController::selectPreferencePaneByIdentifier(const std::string& requested)
{
    // An unknown identifier leads to the general pane; if that one is unknown too, only the mark
    // in the row is put right.
    std::string identifier = mLoader->bundleForIdentifier(requested) ? requested : generalPaneIdentifier();
    if (!mLoader->bundleForIdentifier(identifier)) {
        markSelectedItem();
        return;
    }
    if (identifier == mCurrentPaneIdentifier) {
        markSelectedItem();
        return;
    }
    PreferencePane* current = currentPane();
    // doUnselect() sets mCurrentPaneAgreed after a put-off answer, so that the pane is not asked
    // the same question twice.
    if (current && !mCurrentPaneAgreed) {
        PreferencePane::Unselect answer = current->shouldUnselect();
        if (answer != PreferencePane::Unselect::Now) {
            // The newer request to switch replaces a close still waiting. A "later" keeps the
            // wanted pane for doUnselect(); a refusal also forgets an earlier one.
            mCloseWhenPaneIsReady = false;
            mPendingPaneIdentifier = answer == PreferencePane::Unselect::Later ? identifier : std::string();
            markSelectedItem();
            return;
        }
    }
    mPendingPaneIdentifier.clear();

    std::string label = localizedString(mLoader->labelForPane(identifier));
    setPaneImage(mLoadingImageView, identifier);
    gtk_label_set_text(GTK_LABEL(mLoadingTextField), fill(localizedString("Loading %@..."), label).c_str());
    gtk_window_set_title(mWindow, label.c_str());
    showContent(mLoadingView);

    PreferencePane* pane = paneForIdentifier(identifier);
    auto* view = pane ? static_cast<GtkWidget*>(pane->loadMainView()) : nullptr;
    if (!view) {
        AlertController::Identifier name("PreferencesError");
        AlertController::sharedController().alert(mWindow, localizedString("Preferences Error"),
                                                  fill(localizedString("Could not load %@"), label));
        markSelectedItem();
        return;
    }
    pane->willSelect();
    if (current)
        current->willUnselect();
    showContent(view);
    if (current)
        current->didUnselect();
    pane->didSelect();
    NotificationCenter::defaultCenter().post(kWindowNotification, this,
                                             Value::dictionary({{"window", Value(std::int64_t(0))}}));
    // Set only after both panes have been told, so currentPane() still gives the old pane to code
    // that runs inside those calls or on the notification.
    mCurrentPaneIdentifier = identifier;
    makeFirstResponderValid();
    markSelectedItem();
}

void JQPreferencesController::makeFirstResponderValid()
{
    PreferencePane* pane = currentPane();
    auto* initial = pane ? static_cast<GtkWidget*>(pane->initialKeyView()) : nullptr;
    if (initial && gtk_widget_get_focusable(initial))
        gtk_window_set_focus(mWindow, initial);
    else
        gtk_window_set_focus(mWindow, nullptr);
}

// The first opening selects the stored pane. A window hidden by a close sends willSelect and
// didSelect to its pane again, the counterpart of the calls in windowWillClose(). A visible window
// is only brought forward.
void JQPreferencesController::showPreferences()
{
    if (mCurrentPaneIdentifier.empty()) {
        Value stored = UserDefaults::standard().objectForKey(kLastSelectedPaneKey);
        selectPreferencePaneByIdentifier(stored.isString() ? stored.asString() : generalPaneIdentifier());
    } else if (!gtk_widget_get_visible(GTK_WIDGET(mWindow))) {
        if (PreferencePane* pane = currentPane()) {
            pane->willSelect();
            pane->didSelect();
        }
        makeFirstResponderValid();
    }
    gtk_window_present(mWindow);
}

// A "later" keeps the window open and has doUnselect() close it; a refusal also clears an earlier
// wait.
bool JQPreferencesController::windowShouldClose()
{
    PreferencePane* pane = currentPane();
    if (!pane)
        return true;
    PreferencePane::Unselect answer = pane->shouldUnselect();
    if (answer == PreferencePane::Unselect::Now)
        return true;
    mCloseWhenPaneIsReady = answer == PreferencePane::Unselect::Later;
    return false;
}

// Reached from the close-request handler and from doUnselect(), in both cases after the pane has
// agreed.
void JQPreferencesController::windowWillClose()
{
    if (PreferencePane* pane = currentPane()) {
        pane->willUnselect();
        pane->didUnselect();
    }
    UserDefaults& defaults = UserDefaults::standard();
    if (!mCurrentPaneIdentifier.empty())
        defaults.setObject(kLastSelectedPaneKey, mCurrentPaneIdentifier);
    defaults.synchronize();
}

void JQPreferencesController::doUnselect()
{
    if (mCloseWhenPaneIsReady) {
        mCloseWhenPaneIsReady = false;
        windowWillClose();
        // Hidden directly, because gtk_window_close() would emit close-request and ask the pane
        // once more.
        gtk_widget_set_visible(GTK_WIDGET(mWindow), false);
    }
    if (!mPendingPaneIdentifier.empty()) {
        // Copied first, since the call below clears mPendingPaneIdentifier itself.
        std::string pending = mPendingPaneIdentifier;
        mPendingPaneIdentifier.clear();
        mCurrentPaneAgreed = true; // it has agreed: switch without asking again
        selectPreferencePaneByIdentifier(pending);
        mCurrentPaneAgreed = false;
    }
}

void JQPreferencesController::cancel()
{
    // The edit in progress is abandoned first: the field goes back to its stored
    // value, so that neither the focus leaving it nor the close stores the edit.
    if (GtkWidget* focus = gtk_window_get_focus(mWindow))
        gtk_widget_activate_action(focus, kAbandonEditingAction, nullptr);
    gtk_window_set_focus(mWindow, nullptr);
    // The pane may still put this close off or refuse it, as with the close button.
    gtk_window_close(mWindow);
}

void JQPreferencesController::tellPaneNotVerified(const std::string& path, const Error&)
{
    AlertController::Identifier name("ExternalPaneNotVerified");
    AlertController::sharedController().alert(nullptr, localizedString(PreferencePaneLoader::kNotVerifiedTitle),
                                              fill(localizedString(PreferencePaneLoader::kNotVerifiedFormat), path));
}

bool JQPreferencesController::askToLoadOutsidePane(const std::string& path, const std::string& publisher)
{
    // The pane's code runs with the program's rights: only an explicit choice of
    // Load loads it. Return, Escape, Space on the first focused button and closing
    // the question all answer "Don’t Load".
    AlertController::Identifier name("LoadExternalPane");
    int answer = AlertController::sharedController().confirmDestructive(
        nullptr, localizedString(PreferencePaneLoader::kLoadOutsideTitle),
        fill(localizedString(PreferencePaneLoader::kLoadOutsideFormat), path, publisher),
        localizedString("Don’t Load"), localizedString("Load"), std::nullopt);
    // The first title answers 1 and the second 0, so only the Load button gives true.
    return answer == 0;
}

} // namespace orvane
