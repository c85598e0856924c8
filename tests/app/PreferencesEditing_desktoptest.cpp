// The preferences window under real keys and clicks on a desktop with a window
// manager: the question before an outside pane's code loads answers Load only
// when Load is chosen, and a text field of a pane stores its value when its
// edit ends, while Escape abandons the edit.
#include "app/PreferencePaneLoader.h"
#include "app/ui/JQPreferencesController.h"
#include "PaneSigning.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/RealInput.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "support/X11Windows.h"
#include "toolkit/ui/AlertController.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

using namespace orvane;
using namespace orvane::test;
namespace fs = std::filesystem;

namespace {

// Drives the preferences window with real input and waits for what it does, since keys and clicks
// come back through the display server some time after they are sent. Both tests work on the one
// shared controller. The first builds it anew for each answer, because the question about an
// outside pane comes while it is built; the second keeps it and shows its window again after each
// way of ending an edit. Teardown removes the alert hook and the controller, so that neither
// reaches the next test.
struct PreferencesEditing : testing::Test {
    void SetUp() override
    {
        ensureGtk();
        // A fatal failure here makes the test framework skip the test body, so no keys are sent
        // without a desktop to receive them; TearDown still runs.
        ASSERT_TRUE(desktopAvailable()) << "run under tests/support/with-desktop";
    }
    void TearDown() override
    {
        // The hook holds references to locals of the test body, so it must be gone once that body
        // has returned, even if no question ever came to use it up.
        AlertController::setTestHook(nullptr);
        JQPreferencesController::clearSharedInstance();
    }

    // A signed outside pane in the profile's pane folder (a copy of a built-in
    // pane's module under an identifier of its own), its key trusted.
    void installTrustedOutsidePane(const std::string& identifier)
    {
        std::string folder = Paths::join(PreferenceManager::sharedInstance().profilePath(), "PreferencePanes",
                                         "Outside.prefPane");
        fs::create_directories(folder);
        // Overwriting lets the helper run again on a folder that already holds a module; the copy
        // throws if the built-in module is absent.
        fs::copy_file(Paths::join(PreferencePaneLoader::applicationPaneFolder(), "History.prefPane", "HistoryPane.so"),
                      folder + "/OutsidePane.so", fs::copy_options::overwrite_existing);
        writeFile(folder + "/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
                  "<key>CFBundleName</key><string>Outside</string>"
                  "<key>CFBundleSignature</key><string>QPLN</string>"
                  "<key>CFBundleExecutable</key><string>OutsidePane.so</string></dict></plist>");
        // Signing comes after the module and Info.plist are in place, because a file changed after
        // signing no longer passes verification.
        m_key.signPane(folder, "Example Publisher");
        PreferenceManager::sharedInstance().setPref(kOrvanePrefTrustedPaneKeys, m_key.publicKey());
    }

    PaneSigningKey m_key;
};

TEST_F(PreferencesEditing, AnOutsidePaneLoadsOnlyWhenLoadIsChosen)
{
    const std::string outside = "org.example.outside";
    installTrustedOutsidePane(outside);
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        // With this set the key list is empty and no button is clicked, so the hook checks the
        // number of closed windows instead of waiting for a click.
        bool closeQuestion; // by the window manager, as its close button would
        bool loads;
    };
    // Only the last case moves the focus before pressing a button. Space alone lands on Don’t Load
    // and Return refuses too, so a hasty key cannot load the code.
    const Case cases[] = {
        {"Escape", {"Escape"}, false, false},
        {"Return", {"Return"}, false, false},
        {"Space on the button focused first", {"space"}, false, false},
        {"the question closed", {}, true, false},
        {"Tab to Load, then Space", {"Tab", "space"}, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string asked;
        std::vector<std::string> buttons;
        bool clicked = false;
        AlertController::setTestHook([&](AlertPanel& panel) {
            AlertController::setTestHook(nullptr);
            asked = panel.identifier();
            buttons = panel.buttonTitles();
            // The answers are button numbers: 0 is Load and 1 is Don’t Load. Both buttons report
            // to the same flag, which shows that a key reached a button but not which one; the
            // pane checks below tell that.
            for (int answer : {1, 0})
                if (GtkWidget* b = panel.button(answer))
                    g_signal_connect(b, "clicked", G_CALLBACK(+[](GtkButton*, gpointer flag) {
                        *static_cast<bool*>(flag) = true;
                    }), &clicked);
            EXPECT_TRUE(activateWindow(panel.window()));
            for (const std::string& key : k.keys)
                EXPECT_TRUE(pressKeys(key)) << key;
            if (k.closeQuestion)
                EXPECT_EQ(closeWindowsOfProcess(getpid()), 1u);
            else
                EXPECT_TRUE(RunLoop::runUntil([&] { return clicked; }, 10)) << "the keys answered nothing";
        });
        // Building the controller runs the question, and with it the hook, before this call
        // returns. The values the hook filled in can therefore be checked at once.
        auto& c = JQPreferencesController::sharedInstance();
        EXPECT_EQ(asked, "LoadExternalPane");
        EXPECT_EQ(buttons, (std::vector<std::string>{"Don’t Load", "Load"}));
        EXPECT_EQ(c.loader().bundleForIdentifier(outside) != nullptr, k.loads);
        EXPECT_EQ(c.toolbarItemForIdentifier(outside) != nullptr, k.loads);
        // Without this the next case would get the controller already built, and no question would
        // be asked.
        JQPreferencesController::clearSharedInstance();
    }
}

TEST_F(PreferencesEditing, ATextFieldStoresWhenItsEditEndsAndEscapeAbandonsIt)
{
    const std::string general = JQPreferencesController::generalPaneIdentifier();
    const std::string tabs = "org.orvane.Orvane.preference.tabs";
    auto& c = JQPreferencesController::sharedInstance();
    // Looks the field up afresh on each call, because the current pane changes during the test and
    // a kept pointer could belong to a view no longer shown.
    auto field = [&] {
        return c.currentPane() ? findNamed(static_cast<GtkWidget*>(c.currentPane()->mainView()), kParunPrefHomepageURL)
                               : nullptr;
    };
    auto shown = [&] { return gtk_widget_get_visible(GTK_WIDGET(c.window())); };
    auto stored = [] { return PreferenceManager::sharedInstance().getStringPref(kParunPrefHomepageURL); };
    // The focus of a GTK entry usually sits on the text widget inside it, so a focused descendant
    // counts as well as the field itself.
    auto fieldHasFocus = [&] {
        GtkWidget* focus = gtk_window_get_focus(c.window());
        return focus && field() && (focus == field() || gtk_widget_is_ancestor(focus, field()));
    };

    struct Case {
        const char* what;
        // Ends the edit and waits for its effect in the window.
        std::function<bool()> end;
        bool stores;
    };
    const Case cases[] = {
        {"Escape", [&] { return pressKeys("Escape") && RunLoop::runUntil([&] { return !shown(); }, 5); }, false},
        {"Tab", [&] { return pressKeys("Tab") && RunLoop::runUntil([&] { return !fieldHasFocus(); }, 5); }, true},
        {"Return", [&] { return pressKeys("Return") && RunLoop::runUntil([&] { return stored() != "http://old.example/"; }, 5); },
         true},
        {"the window's close button",
         [&] { return closeWindowsOfProcess(getpid()) == 1 && RunLoop::runUntil([&] { return !shown(); }, 5); }, true},
        {"Close Window", [&] { return pressKeys("ctrl+w") && RunLoop::runUntil([&] { return !shown(); }, 5); }, true},
        {"a click on another pane",
         [&] {
             GtkWidget* item = c.toolbarItemForIdentifier(tabs);
             // The click needs window coordinates. For an item 80 by 60 whose corner lies at (200,
             // 10) in the window, the middle (40, 30) becomes (240, 40).
             graphene_point_t middle = GRAPHENE_POINT_INIT(float(gtk_widget_get_width(item)) / 2,
                                                           float(gtk_widget_get_height(item)) / 2);
             graphene_point_t at;
             return gtk_widget_compute_point(item, GTK_WIDGET(c.window()), &middle, &at) &&
                    clickAt(c.window(), at.x, at.y) &&
                    RunLoop::runUntil([&] { return c.currentPaneIdentifier() == tabs; }, 5);
         },
         true},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each round starts from the same stored value, which must be set before the pane is shown
        // for the check of the field's text to hold.
        PreferenceManager::sharedInstance().setPref(kParunPrefHomepageURL, "http://old.example/");
        c.showPreferences();
        c.selectPreferencePaneByIdentifier(general);
        ASSERT_TRUE(activateWindow(c.window()));
        ASSERT_TRUE(field());
        EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field())), "http://old.example/");
        gtk_widget_grab_focus(field());
        ASSERT_TRUE(RunLoop::runUntil(fieldHasFocus, 5));

        const std::string typed = "http://new.example/" + std::to_string(++n);
        // Selecting everything first makes the typed address replace the old one instead of being
        // added to it.
        ASSERT_TRUE(pressKeys("ctrl+a"));
        ASSERT_TRUE(runXdotool({"type", "--delay", "20", typed}));
        ASSERT_TRUE(RunLoop::runUntil([&] { return typed == gtk_editable_get_text(GTK_EDITABLE(field())); }, 5))
            << gtk_editable_get_text(GTK_EDITABLE(field()));
        EXPECT_EQ(stored(), "http://old.example/") << "stored while typing";

        ASSERT_TRUE(k.end());
        EXPECT_EQ(stored(), k.stores ? typed : "http://old.example/");
        // Open again on the field: it shows what is stored.
        c.showPreferences();
        c.selectPreferencePaneByIdentifier(general);
        ASSERT_TRUE(field());
        // After Escape this also proves that the abandoned text is not kept in the field of the
        // hidden window.
        EXPECT_EQ(gtk_editable_get_text(GTK_EDITABLE(field())), stored());
    }
}

} // namespace
