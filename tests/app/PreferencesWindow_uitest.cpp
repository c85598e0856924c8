// The preferences window in a real window: the panes that come with the
// application in their order, each with its own icon, the window fitting each
// pane in the light and the dark theme, the pane life cycle, the last selected
// pane and a changed setting across a restart, the setting taking effect in an
// open browser window, and outside panes admitted only when signed with a
// trusted key.
#include "app/PreferencePaneLoader.h"
#include "app/ui/JQPreferencesController.h"
#include "PaneSigning.h"
#include "browser/core/BrowserTabView.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/TestEnvironment.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/AlertController.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <gmodule.h>

#include <filesystem>
#include <iostream>
#include <set>

using namespace orvane;
using namespace orvane::test;
namespace fs = std::filesystem;

namespace {

// Runs the preferences window inside the test process, sending GTK signals and calls instead of
// real input, and compares the window, the stored preferences and the alerts raised. Creating the
// shared controller loads the panes and asks about outside ones, so a test installs, signs and
// trusts a pane before it first asks for the controller. The fixture's hook records and answers
// each alert, and the shared controller, preference manager and defaults are dropped where a test
// needs a fresh start. The names here are in toolbar order, and paneID turns each into its
// identifier.
const std::vector<std::string> kBuiltIn = {"General", "Tabs",    "History",    "Downloads",
                                           "Privacy", "Security", "Appearance", "WebFeatures"};

// Lowers ASCII letters only, so the result does not depend on the locale: WebFeatures gives
// org.orvane.Orvane.preference.webfeatures.
std::string paneID(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        c = char(g_ascii_tolower(c));
    return "org.orvane.Orvane.preference." + lower;
}

// The labels shown in a widget, depth first.
void collectShownLabels(GtkWidget* root, std::vector<GtkWidget*>& out)
{
    // An unmapped widget ends the search of its whole subtree, so labels on hidden pages are not
    // measured; they have no meaningful size.
    if (!gtk_widget_get_mapped(root))
        return;
    if (GTK_IS_LABEL(root))
        out.push_back(root);
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        collectShownLabels(c, out);
}

// Searches depth first, counting the root itself, and returns null when there is no image. Unlike
// the label search it does not ask whether a widget is mapped.
GtkWidget* firstImage(GtkWidget* root)
{
    if (GTK_IS_IMAGE(root))
        return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = firstImage(c))
            return found;
    return nullptr;
}

// The size a widget asks for and the size it was given, margins included, in
// one direction (the height for the width it was given).
struct Fit {
    int natural, allocated;
};
Fit fitOf(GtkWidget* w, GtkOrientation orientation)
{
    int minimum = 0, natural = 0;
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        // The -1 asks for the width without any limit on the height. The measured size includes
        // the widget's margins while its own width does not, so they are added: a width of 300
        // with margins of 12 on both sides compares as 324.
        gtk_widget_measure(w, orientation, -1, &minimum, &natural, nullptr, nullptr);
        return {natural, gtk_widget_get_width(w) + gtk_widget_get_margin_start(w) + gtk_widget_get_margin_end(w)};
    }
    // Wrapped text grows taller as it gets narrower, so the height is asked for the width the
    // widget really has.
    gtk_widget_measure(w, orientation, gtk_widget_get_width(w), &minimum, &natural, nullptr, nullptr);
    return {natural, gtk_widget_get_height(w) + gtk_widget_get_margin_top(w) + gtk_widget_get_margin_bottom(w)};
}

// Sets the theme's dark variant for its lifetime.
struct ThemeVariant {
    // The setting belongs to the whole process, so every window follows it, not just the one under
    // test.
    explicit ThemeVariant(bool dark)
    {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    }
    // Going back to the light variant in the destructor also covers a test that leaves early on a
    // failed assertion.
    ~ThemeVariant() { g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr); }
};

// Gives each test an alert hook that answers without a user, and helpers that act on the shared
// controller. An assertion that fails inside one of the void helpers leaves only that helper, and
// the test goes on.
struct PreferencesWindow : testing::Test {
    std::vector<std::string> alerts; // "identifier: title" of every alert asked
    // The number of the button to press on the consent question; 1 declines. A test changes it
    // before the controller is created.
    int consentAnswer = 0;           // "Load"

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        // Points the web data and cache into the home folder the test runs with, before a test can
        // open a browser window.
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        AlertController::setAnswerHook([this](const AlertPanel& panel) -> std::optional<int> {
            // An entry also carries the message after a line break, so a test can compare the full
            // text the user would read.
            alerts.push_back(panel.identifier() + ": " + panel.title() + "\n" + panel.message());
            // Alerts other than the consent question get the answer 1, whatever consentAnswer
            // says.
            return panel.identifier() == "LoadExternalPane" ? consentAnswer : 1;
        });
    }

    void TearDown() override
    {
        // The controller goes first, while an alert raised on the way out would still find an
        // answer. The hook follows because it captures the fixture.
        JQPreferencesController::clearSharedInstance();
        AlertController::setAnswerHook(nullptr);
        for (auto* c : BrowserWindowController::allControllers())
            c->close();
        // Browser windows may take turns of the main loop to go, so the wait keeps them from
        // running into the next test.
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
    }

    // Waits until the window is mapped, because sizes and shown labels mean nothing before that.
    // The check is not a fatal one, since those can only be used in functions that return nothing.
    static JQPreferencesController& openWindow()
    {
        auto& c = JQPreferencesController::sharedInstance();
        c.showPreferences();
        EXPECT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c.window())); }, 5));
        return c;
    }

    static void clickItem(JQPreferencesController& c, const std::string& identifier)
    {
        GtkWidget* item = c.toolbarItemForIdentifier(identifier);
        ASSERT_TRUE(item) << identifier;
        g_signal_emit_by_name(item, "clicked"); // what a click on the item sends
    }

    // Controls carry the preference key they edit as their widget name, which is what makes this
    // lookup work. The result is null without a current pane.
    static GtkWidget* paneControl(JQPreferencesController& c, const char* key)
    {
        return c.currentPane() ? findNamed(static_cast<GtkWidget*>(c.currentPane()->mainView()), key) : nullptr;
    }

    // Closing hides the window but keeps the controller, so the same reference can show it again
    // afterwards. It fails if the current pane refuses to let go.
    static void closeWindow(JQPreferencesController& c)
    {
        gtk_window_close(c.window());
        EXPECT_TRUE(RunLoop::runUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(c.window())); }, 5));
    }

    // Quits and starts again as far as the preferences go: the stores are written,
    // dropped and read back from disk.
    static void restart()
    {
        // The order matters: the controller goes while the stores it uses still exist, and the
        // defaults are written before they are dropped, or the last selected pane would be lost.
        // References to the old controller are dead after this call.
        JQPreferencesController::clearSharedInstance();
        UserDefaults::standard().synchronize();
        PreferenceManager::resetSharedInstanceForTesting();
        UserDefaults::resetStandard();
    }

    // An outside pane in the profile's pane folder: a copy of a built-in pane's
    // module under an identifier of its own.
    static std::string installOutsidePane(const std::string& identifier, const std::string& module = {})
    {
        std::string folder = Paths::join(PreferenceManager::sharedInstance().profilePath(), "PreferencePanes",
                                         "Outside.prefPane");
        fs::create_directories(folder);
        fs::copy_file(module.empty() ? Paths::join(PreferencePaneLoader::applicationPaneFolder(), "History.prefPane",
                                                   "HistoryPane.so")
                                     : module,
                      folder + "/OutsidePane.so", fs::copy_options::overwrite_existing);
        // CFBundleExecutable has to name the file copied above, whichever module it came from.
        writeFile(folder + "/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
                  "<key>CFBundleName</key><string>Outside</string>"
                  "<key>CFBundleSignature</key><string>QPLN</string>"
                  "<key>CFBundleExecutable</key><string>OutsidePane.so</string></dict></plist>");
        return folder;
    }
};

TEST_F(PreferencesWindow, ShowsTheBuiltInPanesInOrderAndEachPaneLoads)
{
    auto& c = openWindow();
    std::vector<std::string> expected;
    for (const std::string& name : kBuiltIn)
        expected.push_back(paneID(name));
    // Compares the order as well as the contents, so a pane moved, added or dropped fails here.
    EXPECT_EQ(c.toolbarItemIdentifiers(), expected);
    EXPECT_EQ(c.currentPaneIdentifier(), paneID("General")) << "nothing stored: the general pane";
    EXPECT_TRUE(alerts.empty());

    for (const std::string& name : kBuiltIn) {
        SCOPED_TRACE(name);
        clickItem(c, paneID(name));
        EXPECT_EQ(c.currentPaneIdentifier(), paneID(name));
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.toolbarItemForIdentifier(paneID(name)))));
        // The identifier and the title may differ: the WebFeatures pane calls itself Advanced.
        EXPECT_STREQ(gtk_window_get_title(c.window()), name == "WebFeatures" ? "Advanced" : name.c_str());
        auto* view = static_cast<GtkWidget*>(c.currentPane()->mainView());
        ASSERT_TRUE(view);
        EXPECT_TRUE(gtk_widget_is_ancestor(view, GTK_WIDGET(c.window())));
        // The view's name proves that the content changed along with the title and the button; for
        // Tabs it is TabsPane.
        EXPECT_EQ(std::string(gtk_widget_get_name(view)), name + "Pane");
        saveScreenshot(GTK_WIDGET(c.window()), "Preferences-" + name + ".png");
    }
    EXPECT_TRUE(alerts.empty());

    // An unknown pane gives the general pane.
    c.selectPreferencePaneByIdentifier("org.example.nothing");
    EXPECT_EQ(c.currentPaneIdentifier(), paneID("General"));
}

TEST_F(PreferencesWindow, EachPaneHasAnIconOfItsOwnAndTheWindowFitsEveryPaneInBothThemes)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark theme" : "light theme");
        // Set before the window is created and undone at the end of each round, so the window is
        // built and measured in one theme.
        ThemeVariant variant(dark);
        auto& c = openWindow();
        GtkWidget* window = GTK_WIDGET(c.window());

        // Each pane's button shows an icon of the desktop's icon theme, none the
        // placeholder and no two the same.
        GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(window));
        std::set<std::string> icons;
        for (const std::string& identifier : c.toolbarItemIdentifiers()) {
            SCOPED_TRACE(identifier);
            GtkWidget* image = firstImage(c.toolbarItemForIdentifier(identifier));
            ASSERT_TRUE(image);
            // Fatal, because an image of another kind has no icon name and the string below cannot
            // be made from null.
            ASSERT_EQ(gtk_image_get_storage_type(GTK_IMAGE(image)), GTK_IMAGE_ICON_NAME);
            std::string name = gtk_image_get_icon_name(GTK_IMAGE(image));
            EXPECT_NE(name, JQPreferencesController::kPlaceholderIconName);
            EXPECT_TRUE(gtk_icon_theme_has_icon(theme, name.c_str())) << name;
            icons.insert(name);
        }
        // The set drops duplicates: if two of the eight panes shared an icon, only seven names
        // would remain.
        EXPECT_EQ(icons.size(), kBuiltIn.size());

        // Each pane fits: the pane is given the whole size it asks for, and
        // every label shown in the window its whole width.
        for (const std::string& name : kBuiltIn) {
            SCOPED_TRACE(name);
            clickItem(c, paneID(name));
            // A pane just shown has no final size until it has been laid out, so the measuring
            // waits for painted frames.
            ASSERT_TRUE(waitForPaintedFrames(window, 5));
            auto* view = static_cast<GtkWidget*>(c.currentPane()->mainView());
            ASSERT_TRUE(view);
            for (GtkOrientation o : {GTK_ORIENTATION_HORIZONTAL, GTK_ORIENTATION_VERTICAL}) {
                Fit fit = fitOf(view, o);
                EXPECT_GE(fit.allocated, fit.natural) << (o == GTK_ORIENTATION_HORIZONTAL ? "width" : "height");
            }
            std::vector<GtkWidget*> labels;
            collectShownLabels(window, labels);
            // Guards the loop below, which would pass without checking anything if the search
            // found no labels.
            EXPECT_GT(labels.size(), 3u);
            for (GtkWidget* label : labels) {
                // Only the width is checked, since a label that is too narrow is cut off or
                // shortened.
                Fit fit = fitOf(label, GTK_ORIENTATION_HORIZONTAL);
                EXPECT_GE(fit.allocated, fit.natural) << gtk_label_get_text(GTK_LABEL(label));
            }
            saveScreenshot(window, "preferences-" + name + (dark ? "-dark" : "-light") + ".png");
        }
        // The second theme gets a controller and window of its own instead of one built under the
        // first.
        JQPreferencesController::clearSharedInstance();
    }
}

TEST_F(PreferencesWindow, OpensOnTheLastSelectedPaneAfterARestart)
{
    {
        auto& c = openWindow();
        clickItem(c, paneID("Privacy"));
        closeWindow(c);
        EXPECT_EQ(UserDefaults::standard().objectForKey(JQPreferencesController::kLastSelectedPaneKey).asString(),
                  paneID("Privacy"));
        // Reopening in the same run keeps the pane.
        c.showPreferences();
        EXPECT_EQ(c.currentPaneIdentifier(), paneID("Privacy"));
        // A second choice, different from both the general pane and the one stored before, so the
        // check after the restart cannot pass on a default or an outdated value.
        clickItem(c, paneID("Downloads"));
        closeWindow(c);
    }
    restart();
    auto& c = openWindow();
    EXPECT_EQ(c.currentPaneIdentifier(), paneID("Downloads"));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.toolbarItemForIdentifier(paneID("Downloads")))));
}

TEST_F(PreferencesWindow, AChangedSettingActsInAnOpenBrowserWindowAndSurvivesARestart)
{
    BrowserWindowController* browser = BrowserWindowController::create();
    browser->showWindow();
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(browser->window())); }, 10));
    // Confirms the starting state; if the bar were already always visible, the later wait would
    // prove nothing.
    EXPECT_FALSE(browser->tabBrowser().barAlwaysVisible());

    auto& c = openWindow();
    clickItem(c, paneID("Tabs"));
    GtkWidget* box = paneControl(c, kParunPrefAlwaysShowTabBar);
    ASSERT_TRUE(box);
    EXPECT_FALSE(gtk_check_button_get_active(GTK_CHECK_BUTTON(box)));
    // Activating the box toggles it as the keyboard would, so the pane's own handler stores the
    // value.
    gtk_widget_activate(box);
    EXPECT_TRUE(PreferenceManager::sharedInstance().getBooleanPref(kParunPrefAlwaysShowTabBar));
    // The preference is stored by the time activation returns, but the browser window is given
    // turns of the main loop to follow.
    EXPECT_TRUE(RunLoop::runUntil([&] { return browser->tabBrowser().barAlwaysVisible(); }, 5))
        << "the open browser window follows the pane at once";

    // A change made elsewhere shows in the open pane.
    GtkWidget* background = paneControl(c, kParunPrefOpenTabsInBackground);
    ASSERT_TRUE(background);
    bool before = gtk_check_button_get_active(GTK_CHECK_BUTTON(background));
    // Writing the opposite of the current state makes this a real change whichever default the
    // setting has.
    PreferenceManager::sharedInstance().setPref(kParunPrefOpenTabsInBackground, !before);
    // Checked without running the main loop, so the pane has to update its box during the call to
    // setPref.
    EXPECT_EQ(gtk_check_button_get_active(GTK_CHECK_BUTTON(background)), !before);

    // A text field stores its value when its edit ends: here the window closes.
    clickItem(c, paneID("General"));
    GtkWidget* home = paneControl(c, kParunPrefHomepageURL);
    ASSERT_TRUE(home);
    gtk_editable_set_text(GTK_EDITABLE(home), "http://home.example/");
    // Changing the text alone must not store it; otherwise the check after closing would not show
    // that closing ends the edit.
    EXPECT_NE(PreferenceManager::sharedInstance().getStringPref(kParunPrefHomepageURL), "http://home.example/");
    closeWindow(c);
    EXPECT_EQ(PreferenceManager::sharedInstance().getStringPref(kParunPrefHomepageURL), "http://home.example/");
    // The browser window follows the preferences, so it is gone before restart drops them.
    browser->close();
    ASSERT_TRUE(RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5));

    restart();
    EXPECT_TRUE(PreferenceManager::sharedInstance().getBooleanPref(kParunPrefAlwaysShowTabBar));
    EXPECT_EQ(PreferenceManager::sharedInstance().getStringPref(kParunPrefHomepageURL), "http://home.example/");
    auto& again = openWindow();
    // General was the last pane clicked before the window closed, so the stored choice leads here,
    // as the default would too.
    EXPECT_EQ(again.currentPaneIdentifier(), paneID("General"));
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(paneControl(again, kParunPrefHomepageURL))), "http://home.example/");
    clickItem(again, paneID("Tabs"));
    EXPECT_TRUE(gtk_check_button_get_active(GTK_CHECK_BUTTON(paneControl(again, kParunPrefAlwaysShowTabBar))));
}

TEST_F(PreferencesWindow, AnOutsidePaneSignedWithATrustedKeyLoadsAfterConsent)
{
    PaneSigningKey key;
    std::string folder = installOutsidePane("org.example.outside");
    key.signPane(folder, "Example Publisher");
    // The key has to be trusted before the window opens, because the panes are verified while the
    // controller is created.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefTrustedPaneKeys, key.publicKey());

    auto& c = openWindow();
    // Fatal, so that the entry is read only if there is one, and exact, so that a second question
    // would fail too.
    ASSERT_EQ(alerts.size(), 1u);
    // The question names the folder the user knows, the publisher given at signing and the key's
    // fingerprint, although the code runs from a copy elsewhere.
    EXPECT_EQ(alerts[0], "LoadExternalPane: Load this external preference pane?\n" + folder +
                             "\n\nPublisher: Example Publisher\nKey: " +
                             QVPreferencePaneTrust::keyFingerprint(key.publicKey()) +
                             "\n\nThis pane runs native code with Orvane’s access to your files and approved "
                             "resources. Load it for this session?");
    ASSERT_EQ(c.toolbarItemIdentifiers().back(), "org.example.outside") << "unlisted panes come last";
    const PaneBundle* bundle = c.loader().bundleForIdentifier("org.example.outside");
    ASSERT_TRUE(bundle);
    EXPECT_NE(bundle->path, folder) << "the code loads from the verified copy";
    EXPECT_NE(bundle->path.find("OrvanePreferencePane-"), std::string::npos);
    clickItem(c, "org.example.outside");
    EXPECT_EQ(c.currentPaneIdentifier(), "org.example.outside");
    EXPECT_STREQ(gtk_window_get_title(c.window()), "Outside");
}

TEST_F(PreferencesWindow, UnsignedAlteredOrDeclinedOutsidePanesStayOut)
{
    PaneSigningKey key;
    // The key is trusted in all three cases, so an untrusted key is never the reason a pane stays
    // out.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefTrustedPaneKeys, key.publicKey());
    struct Case {
        const char* what;
        bool sign;
        bool alter;
        // The refused cases carry 0, which would load the pane if the question came, so only the
        // verification can keep it out there.
        int consent;
        bool refused; // the verification alert, not the consent question
    };
    const Case cases[] = {
        {"unsigned", false, false, 0, true},
        {"altered after signing", true, true, 0, true},
        {"declined by the user", true, false, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        alerts.clear();
        consentAnswer = k.consent;
        std::string folder = installOutsidePane("org.example.outside");
        // The folder is shared by the rounds, so signature files from an earlier one are cleared;
        // removing a file that does not exist is no error. The module itself has just been copied
        // afresh, which undoes an earlier alteration.
        fs::remove(folder + "/Manifest");
        fs::remove(folder + "/Manifest.sig");
        if (k.sign)
            key.signPane(folder, "Example Publisher");
        // Must follow the signing: altering the module first would give a valid signature over the
        // altered file.
        if (k.alter)
            writeFile(folder + "/OutsidePane.so", "not the signed module");
        // Creating the controller is enough to load the panes, so no window is shown.
        auto& c = JQPreferencesController::sharedInstance();
        ASSERT_EQ(alerts.size(), 1u);
        if (k.refused)
            EXPECT_EQ(alerts[0], "ExternalPaneNotVerified: The external preference pane could not be verified\n" +
                                     folder + "\n\nAsk its developer for an intact, Developer ID signed and notarized version.");
        else
            EXPECT_EQ(alerts[0].rfind("LoadExternalPane: ", 0), 0u);
        // A pane kept out must be missing from the loader as well as the toolbar, and the count
        // shows that the built-in panes were not lost with it.
        EXPECT_FALSE(c.loader().bundleForIdentifier("org.example.outside"));
        EXPECT_FALSE(c.toolbarItemForIdentifier("org.example.outside"));
        EXPECT_EQ(c.toolbarItemIdentifiers().size(), kBuiltIn.size());
        JQPreferencesController::clearSharedInstance();
    }
}

TEST_F(PreferencesWindow, AnOutsidePaneCannotReplaceABuiltInOne)
{
    PaneSigningKey key;
    // The pane is signed with a trusted key and differs from an admissible one just by taking the
    // general pane's identifier, so that alone keeps it out.
    std::string folder = installOutsidePane(paneID("General"));
    key.signPane(folder, "Example Publisher");
    PreferenceManager::sharedInstance().setPref(kOrvanePrefTrustedPaneKeys, key.publicKey());
    auto& c = openWindow();
    EXPECT_TRUE(alerts.empty()) << "a pane already loaded is skipped before any question";
    EXPECT_EQ(c.loader().bundleForIdentifier(paneID("General"))->path,
              Paths::join(PreferencePaneLoader::applicationPaneFolder(), "General.prefPane"));
}

// The test pane's controls, from the module the window loaded.
struct HoldingPaneControls {
    // Sets what the pane replies when asked to give way: 0 refuses, 1 agrees and 2 puts the reply
    // off until agree is called.
    void (*setAnswer)(int) = nullptr;
    // The calls the pane has received, in order, each name followed by a space; clearCalls empties
    // the record so that a step can be checked alone.
    const char* (*calls)() = nullptr;
    void (*clearCalls)() = nullptr;
    void (*agree)() = nullptr;

    explicit HoldingPaneControls(const std::string& modulePath)
    {
        // Opening a module that is already loaded gives the same one again, so these functions
        // reach the very state the window's pane uses. The handle is never closed, which keeps the
        // pointers valid.
        GModule* module = g_module_open(modulePath.c_str(), G_MODULE_BIND_LOCAL);
        if (!module)
            return;
        g_module_symbol(module, "holding_pane_set_answer", reinterpret_cast<gpointer*>(&setAnswer));
        g_module_symbol(module, "holding_pane_calls", reinterpret_cast<gpointer*>(&calls));
        g_module_symbol(module, "holding_pane_clear_calls", reinterpret_cast<gpointer*>(&clearCalls));
        g_module_symbol(module, "holding_pane_agree", reinterpret_cast<gpointer*>(&agree));
    }
    // False if the module did not open or lacks one of the four functions; a test must check it
    // before calling through the pointers.
    bool usable() const { return setAnswer && calls && clearCalls && agree; }
};

std::string holdingPaneModule()
{
    // Starts from the test program's own location, so the working directory does not matter:
    // /build/tests/ui gives /build/tests/test-panes/HoldingPane.so.
    gchar* self = g_file_read_link("/proc/self/exe", nullptr);
    std::string dir = fs::path(self ? self : "").parent_path().string();
    g_free(self);
    return dir + "/test-panes/HoldingPane.so";
}

TEST_F(PreferencesWindow, APaneThatHoldsOnKeepsTheWindowUntilItAgrees)
{
    PaneSigningKey key;
    std::string folder = installOutsidePane("org.example.holding", holdingPaneModule());
    key.signPane(folder, "Example Publisher");
    PreferenceManager::sharedInstance().setPref(kOrvanePrefTrustedPaneKeys, key.publicKey());
    auto& c = openWindow();
    const PaneBundle* bundle = c.loader().bundleForIdentifier("org.example.holding");
    ASSERT_TRUE(bundle);
    // Takes the path from the loader because the window runs a verified copy. Opening the file in
    // the profile's folder would load a second module with a separate record and answer.
    HoldingPaneControls pane(bundle->executablePath());
    ASSERT_TRUE(pane.usable());
    const std::string holding = "org.example.holding";
    auto itemActive = [&](const std::string& id) {
        return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.toolbarItemForIdentifier(id)));
    };

    clickItem(c, holding);
    EXPECT_EQ(c.currentPaneIdentifier(), holding);
    EXPECT_STREQ(pane.calls(), "willSelect didSelect ");

    // Cancel: the pane stays and its item is marked again.
    pane.setAnswer(0);
    // Drops the two selection calls, so that the record below holds just what the attempt to leave
    // caused.
    pane.clearCalls();
    clickItem(c, paneID("Tabs"));
    EXPECT_EQ(c.currentPaneIdentifier(), holding);
    // A click turns the Tabs button on by itself, so the controller has to mark the holding pane
    // again after the refusal.
    EXPECT_TRUE(itemActive(holding));
    EXPECT_FALSE(itemActive(paneID("Tabs")));
    EXPECT_STREQ(pane.calls(), "shouldUnselect ");

    // Later, then agreeing: the pane asked for comes.
    pane.setAnswer(2);
    pane.clearCalls();
    clickItem(c, paneID("Tabs"));
    EXPECT_EQ(c.currentPaneIdentifier(), holding);
    pane.agree();
    // The postponed switch happens within agree, with no second click and no turn of the main
    // loop.
    EXPECT_EQ(c.currentPaneIdentifier(), paneID("Tabs"));
    EXPECT_TRUE(itemActive(paneID("Tabs")));
    // The pane is asked once only: its later agreement carries the switch through without another
    // shouldUnselect.
    EXPECT_STREQ(pane.calls(), "shouldUnselect willUnselect didUnselect ");

    // Closing while the pane holds on: the window stays until it agrees.
    clickItem(c, holding);
    pane.clearCalls();
    gtk_window_close(c.window());
    // The answer is still the postponed one. Nothing is expected to happen, so there is no
    // condition to wait for; a short run gives a wrong close the time to show itself.
    RunLoop::runFor(0.1);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(c.window())));
    pane.agree();
    EXPECT_TRUE(RunLoop::runUntil([&] { return !gtk_widget_get_visible(GTK_WIDGET(c.window())); }, 5));
    EXPECT_STREQ(pane.calls(), "shouldUnselect willUnselect didUnselect ");

    // Opening again tells the pane it is selected once more.
    pane.setAnswer(1);
    pane.clearCalls();
    c.showPreferences();
    EXPECT_EQ(c.currentPaneIdentifier(), holding);
    // Closing unselected the pane although it stayed the current one, so showing the window has to
    // send both selection calls again. The answer is now 1, which also lets teardown proceed
    // without the pane holding on.
    EXPECT_STREQ(pane.calls(), "willSelect didSelect ");
}

} // namespace
