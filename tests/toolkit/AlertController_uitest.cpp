// The alert panels in real windows on a display of the test's own with a window
// manager: every panel kind answered with real key presses (Return, Escape,
// Space, Tab, Shift-Tab, Control keys, Caps Lock) sent through the X server, so
// the keys take GTK's whole path; sheets over a visible window and
// application-modal runs otherwise; the built panel against its arithmetic; and
// screenshots of every kind, light and dark, under screenshots/.

#include "platform/RunLoop.h"
#include "platform/ui/ModalRunner.h"
#include "support/PrivateDisplay.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/AlertController.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace orvane;

namespace {

// Made before the test main starts GTK, so GTK opens this display.
test::PrivateDisplay display(test::PrivateDisplay::ForThisProcess);

// What happened while the keys were pressed one step at a time.
struct KeyRun {
    std::vector<std::pair<int, std::size_t>> clicks; // (answer, step at which it came)
    bool activated = false;
    GtkWindow* transientFor = nullptr;
    bool sheet = false;
    GtkWidget* focusAtStart = nullptr;
    std::string focusAtStartType;
};

using Clicked = std::pair<KeyRun*, std::size_t*>;

void recordClick(GtkButton* button, gpointer data)
{
    auto* clicked = static_cast<Clicked*>(data);
    clicked->first->clicks.emplace_back(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "orvane-test-answer")) - 10,
                                        *clicked->second);
}

// Sends one step: "type:TEXT" types text, anything else is a key ("Return", "ctrl+q").
bool sendStep(const std::string& step)
{
    if (step.rfind("type:", 0) == 0)
        return display.xdotool({"type", "--delay", "40", step.substr(5)}) == 0;
    return display.xdotool({"key", step}) == 0;
}

// How many keys other than Shift, Control, Alt and Super a step releases: one
// per character typed, else the step's key.
unsigned keysOfStep(const std::string& step)
{
    if (step.rfind("type:", 0) == 0)
        return unsigned(g_utf8_strlen(step.c_str() + 5, -1));
    return 1;
}

bool isModifierKey(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: case GDK_KEY_Control_L: case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Meta_L: case GDK_KEY_Meta_R:
    case GDK_KEY_Super_L: case GDK_KEY_Super_R: case GDK_KEY_ISO_Level3_Shift:
        return true;
    default:
        return false;
    }
}

// Answers the next panel with `steps`; after all steps an unanswered panel is
// ended so that the test goes on (and the missing click shows in `clicks`).
class KeyDriver {
public:
    KeyDriver(KeyRun& run, std::vector<std::string> steps, std::function<void(AlertPanel&)> before = {})
    {
        AlertController::setTestHook([&run, steps, before](AlertPanel& panel) {
            AlertController::setTestHook(nullptr);
            run.transientFor = gtk_window_get_transient_for(panel.window());
            run.sheet = g_object_get_data(G_OBJECT(panel.window()), "orvane-alert-runs-as-sheet") != nullptr;
            std::size_t step = 0;
            for (int answer : {1, 0, -1})
                if (GtkWidget* b = panel.button(answer)) {
                    auto* data = new Clicked(&run, &step);
                    g_object_set_data(G_OBJECT(b), "orvane-test-answer", GINT_TO_POINTER(answer + 10));
                    g_signal_connect_data(b, "clicked", G_CALLBACK(recordClick), data,
                                          [](gpointer d, GClosure*) { delete static_cast<Clicked*>(d); }, GConnectFlags(0));
                }
            if (before)
                before(panel);
            // Every key the panel's window receives is counted before its widgets
            // see it: a step is done when its keys have come back up.
            auto* released = new unsigned(0);
            GtkEventController* keys = gtk_event_controller_key_new();
            gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
            g_signal_connect_data(keys, "key-released",
                                  G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, unsigned* n) {
                                      if (!isModifierKey(keyval))
                                          ++*n;
                                  }),
                                  released, [](gpointer n, GClosure*) { delete static_cast<unsigned*>(n); }, GConnectFlags(0));
            gtk_widget_add_controller(GTK_WIDGET(panel.window()), keys);
            run.activated = display.activateWindowNamed(panel.title());
            RunLoop::runUntil([&panel] { return gtk_window_is_active(panel.window()); }, 5);
            GtkWidget* focus = gtk_window_get_focus(panel.window());
            run.focusAtStart = focus;
            for (; step < steps.size(); ++step) {
                if (!run.clicks.empty())
                    break;
                const unsigned before = *released;
                EXPECT_TRUE(sendStep(steps[step])) << steps[step];
                // The key has travelled through the X server and GTK once it is
                // released in the panel (or has answered it).
                const unsigned expected = before + keysOfStep(steps[step]);
                RunLoop::runUntil([&] { return !run.clicks.empty() || *released >= expected; }, 5);
            }
            if (run.clicks.empty())
                ModalRunner::stopModalWithCode(99);
        });
    }
    ~KeyDriver() { AlertController::setTestHook(nullptr); }
};

AlertController& alerts() { return AlertController::sharedController(); }

} // namespace

TEST(AlertController, EveryPanelKindAnswersTheKeysOfItsTable)
{
    ASSERT_TRUE(display.ok()) << "Xvfb and openbox must be installed (scripts/lib/packages)";
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::optional<int> answer; // the button the keys press, if any
        std::size_t atStep;        // the step that pressed it
        // The question; answers what the operation returned.
        std::function<long long()> ask;
    };
    std::vector<Case> cases = {
        // One button: Return answers it; Escape and Control keys do nothing.
        {"one button, Return", {"Return"}, 1, 0, [] { return alerts().confirmEx(nullptr, "K1", "One button.", "OK", std::nullopt, std::nullopt); }},
        {"one button, Escape does nothing", {"Escape", "ctrl+Return", "Return"}, 1, 2,
         [] { return alerts().confirmEx(nullptr, "K2", "One button.", "OK", std::nullopt, std::nullopt); }},
        // Two buttons: the alternate has the focus (Space), Return answers button 1.
        {"two buttons, Return", {"Return"}, 1, 0, [] { return (long long)alerts().confirm(nullptr, "K3", "Two buttons."); }},
        {"two buttons, Escape", {"Escape"}, 0, 0, [] { return (long long)alerts().confirm(nullptr, "K4", "Two buttons."); }},
        {"two buttons, Space presses the focused alternate", {"space"}, 0, 0,
         [] { return (long long)alerts().confirm(nullptr, "K5", "Two buttons."); }},
        {"two buttons, Tab then Space", {"Tab", "space"}, 1, 1, [] { return (long long)alerts().confirm(nullptr, "K6", "Two buttons."); }},
        {"two buttons, Control keys answer nothing", {"ctrl+Escape", "ctrl+Return", "ctrl+q", "ctrl+w", "Escape"}, 0, 4,
         [] { return (long long)alerts().confirm(nullptr, "K7", "Two buttons."); }},
        // Three buttons: Tab walks 2, 1, 3; Shift-Tab the other way; Return is button 1 wherever the focus is.
        {"three buttons, Tab Tab Space", {"Tab", "Tab", "space"}, -1, 2,
         [] { return (long long)alerts().confirmEx(nullptr, "K8", "Three.", "Save", "Cancel", "Don't Save"); }},
        {"three buttons, Shift-Tab Space", {"shift+Tab", "space"}, -1, 1,
         [] { return (long long)alerts().confirmEx(nullptr, "K9", "Three.", "Save", "Cancel", "Don't Save"); }},
        {"three buttons, Return with the focus on button 3", {"Tab", "Tab", "Return"}, 1, 2,
         [] { return (long long)alerts().confirmEx(nullptr, "K10", "Three.", "Save", "Cancel", "Don't Save"); }},
        {"three buttons, Escape", {"Escape"}, 0, 0,
         [] { return (long long)alerts().confirmEx(nullptr, "K11", "Three.", "Save", "Cancel", "Don't Save"); }},
        // Destructive: Return and Escape answer button 1; Escape under Caps Lock does not.
        {"destructive, Escape", {"Escape"}, 1, 0,
         [] { return (long long)alerts().confirmDestructive(nullptr, "K12", "Destructive.", "Keep", "Quit", std::nullopt); }},
        {"destructive, Return", {"Return"}, 1, 0,
         [] { return (long long)alerts().confirmDestructive(nullptr, "K13", "Destructive.", "Keep", "Quit", std::nullopt); }},
        {"destructive, Escape under Caps Lock", {"Caps_Lock", "Escape", "Caps_Lock", "Tab", "space"}, 0, 4,
         [] { return (long long)alerts().confirmDestructive(nullptr, "K14", "Destructive.", "Keep", "Quit", std::nullopt); }},
        {"destructive, Space on the focused button 1", {"space"}, 1, 0,
         [] { return (long long)alerts().confirmDestructive(nullptr, "K15", "Destructive.", "Keep", "Quit", std::nullopt); }},
        // Secure-to-insecure post: Stop has the focus and answers Escape.
        {"insecure post, Escape", {"Escape"}, 0, 0, [] { return (long long)alerts().postToInsecureFromSecure(nullptr); }},
        {"insecure post, Return", {"Return"}, 1, 0, [] { return (long long)alerts().postToInsecureFromSecure(nullptr); }},
        {"insecure post, Space", {"space"}, 0, 0, [] { return (long long)alerts().postToInsecureFromSecure(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyRun run;
        long long result;
        {
            KeyDriver driver(run, c.steps);
            result = c.ask();
        }
        EXPECT_TRUE(run.activated);
        if (c.answer) {
            ASSERT_FALSE(run.clicks.empty()) << "no button answered";
            EXPECT_EQ(run.clicks.front().first, *c.answer);
            EXPECT_EQ(run.clicks.front().second, c.atStep);
            EXPECT_EQ(run.clicks.size(), 1u);
            EXPECT_EQ(result, *c.answer);
        } else {
            EXPECT_TRUE(run.clicks.empty());
        }
    }
}

TEST(AlertController, PanelsWithFieldsAnswerTheirKeysAndWriteBack)
{
    ASSERT_TRUE(display.ok());
    // Check box: it has the focus; Space ticks it, Return answers OK.
    {
        KeyRun run;
        bool checked = false;
        bool ok;
        {
            KeyDriver driver(run, {"space", "Return"});
            ok = alerts().confirmCheck(nullptr, "F1", "With a check box.", "Don't ask again", &checked);
        }
        EXPECT_TRUE(ok);
        EXPECT_TRUE(checked) << "Space ticked the box and Return did not tick it back";
        ASSERT_EQ(run.clicks.size(), 1u);
        EXPECT_EQ(run.clicks.front().second, 1u);
    }
    // Escape answers Cancel and still writes the box back.
    {
        KeyRun run;
        bool checked = true;
        bool ok;
        {
            KeyDriver driver(run, {"space", "Escape"});
            ok = alerts().confirmCheck(nullptr, "F2", "With a check box.", "Don't ask again", &checked);
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(checked);
    }
    // Text prompt: the text starts selected (typing replaces it); Cancel keeps the edit.
    {
        KeyRun run;
        std::string text = "Ann";
        bool ok;
        {
            KeyDriver driver(run, {"type:Bob", "Escape"});
            ok = alerts().prompt(nullptr, "F3", "Your name?", text, {}, nullptr, false);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, "Bob");
    }
    {
        KeyRun run;
        std::string text = "Ann";
        bool checked = false;
        bool ok;
        {
            // Field, then the check box (Space ticks it), then Return.
            KeyDriver driver(run, {"type:Cy", "Tab", "space", "Return"});
            ok = alerts().prompt(nullptr, "F4", "Your name?", text, "Remember", &checked, true);
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(text, "Cy");
        EXPECT_TRUE(checked);
    }
    // Tab from the field goes to Cancel, then OK.
    {
        KeyRun run;
        std::string text;
        bool ok;
        {
            KeyDriver driver(run, {"Tab", "space"});
            ok = alerts().prompt(nullptr, "F5", "Your name?", text, {}, nullptr, false);
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(run.clicks.size(), 1u);
        EXPECT_EQ(run.clicks.front().first, 0);
    }
    // User name and password: Tab goes from one field to the other; Return answers OK.
    {
        KeyRun run;
        std::string user = "ann", password;
        bool ok;
        {
            KeyDriver driver(run, {"type:bob", "Tab", "type:s3cret", "Return"});
            ok = alerts().promptUserNameAndPassword(nullptr, "F6", "Log in", user, password, {}, nullptr, false);
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(user, "bob");
        EXPECT_EQ(password, "s3cret");
    }
    {
        KeyRun run;
        std::string password = "old";
        bool ok;
        {
            KeyDriver driver(run, {"type:pw", "Escape"});
            ok = alerts().promptPassword(nullptr, "F7", "Password", password, {}, nullptr, false);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(password, "pw");
    }
    // Selection: the pop-up starts on the first item whatever the index says; the
    // arrow keys pick another once it is open (Space opens it).
    {
        KeyRun run;
        const std::vector<std::string> list{"Red", "Green", "Blue"};
        long long index = 2;
        bool ok;
        {
            KeyDriver driver(run, {"Return"});
            ok = alerts().select(nullptr, "F8", "Colour?", &list, &index);
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(index, 0);
    }
    {
        KeyRun run;
        const std::vector<std::string> list{"Red", "Green", "Blue"};
        long long index = -1;
        bool ok;
        {
            KeyDriver driver(run, {"Escape"}, [](AlertPanel& panel) { panel.setSelectedIndex(1); });
            ok = alerts().select(nullptr, "F9", "Colour?", &list, &index);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(index, 1) << "the chosen item is written back whatever was answered";
    }
    long long untouched = 5;
    EXPECT_FALSE(alerts().select(nullptr, "F10", "No list", nullptr, &untouched));
    EXPECT_EQ(untouched, 5);
}

TEST(AlertController, SheetOverAVisibleWindowElseApplicationModal)
{
    ASSERT_TRUE(display.ok());
    GtkWidget* parent = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(parent), "Parent");
    gtk_window_set_default_size(GTK_WINDOW(parent), 600, 400);
    gtk_window_present(GTK_WINDOW(parent));
    RunLoop::runUntil([&] { return gtk_widget_get_mapped(parent); }, 5);

    // Visible and free: a sheet on it; Return answers YES.
    {
        KeyRun run;
        bool ok;
        {
            KeyDriver driver(run, {"Return"});
            ok = alerts().confirm(GTK_WINDOW(parent), "S1", "On a sheet.");
        }
        EXPECT_TRUE(ok);
        EXPECT_TRUE(run.sheet);
        EXPECT_EQ(run.transientFor, GTK_WINDOW(parent));
    }
    // The sheet's window group is gone with it.
    EXPECT_EQ(gtk_window_get_group(GTK_WINDOW(parent)), gtk_window_get_group(nullptr));
    // While a panel runs, a second one over the same window is application-modal.
    {
        KeyRun outer, inner;
        bool innerAnswer = true, outerAnswer = false;
        AlertController::setTestHook([&](AlertPanel& panel) {
            AlertController::setTestHook(nullptr);
            outer.sheet = g_object_get_data(G_OBJECT(panel.window()), "orvane-alert-runs-as-sheet") != nullptr;
            {
                KeyDriver driver(inner, {"Escape"});
                innerAnswer = alerts().confirm(GTK_WINDOW(parent), "S3", "Second panel.");
            }
            panel.pressButton(1);
        });
        outerAnswer = alerts().confirm(GTK_WINDOW(parent), "S2", "First panel.");
        EXPECT_TRUE(outer.sheet);
        EXPECT_FALSE(inner.sheet);
        EXPECT_FALSE(innerAnswer) << "Escape answers NO";
        EXPECT_TRUE(outerAnswer);
    }
    // A hidden window takes no sheet.
    gtk_widget_set_visible(parent, FALSE);
    {
        KeyRun run;
        bool ok;
        {
            KeyDriver driver(run, {"Escape"});
            ok = alerts().confirm(GTK_WINDOW(parent), "S4", "Hidden parent.");
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(run.sheet);
        EXPECT_EQ(run.transientFor, nullptr);
    }
    gtk_window_destroy(GTK_WINDOW(parent));
}

namespace {

// Mean brightness (0-255) of a PNG.
double brightness(const std::string& path)
{
    GdkTexture* t = gdk_texture_new_from_filename(path.c_str(), nullptr);
    if (!t)
        return -1;
    const int w = gdk_texture_get_width(t), h = gdk_texture_get_height(t);
    std::vector<guchar> px(std::size_t(w) * std::size_t(h) * 4);
    gdk_texture_download(t, px.data(), std::size_t(w) * 4);
    g_object_unref(t);
    double sum = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
        sum += (px[i] + px[i + 1] + px[i + 2]) / 3.0;
    return sum / double(std::size_t(w) * std::size_t(h));
}

// Where a widget sits inside the panel's content.
AlertRect placed(GtkWidget* widget, GtkWidget* content)
{
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(widget, content, &r))
        return {};
    return {std::round(r.origin.x), std::round(r.origin.y), std::round(r.size.width), std::round(r.size.height)};
}

} // namespace

TEST(AlertController, ScreenshotsOfEveryKindLightAndDarkFollowTheLayout)
{
    ASSERT_TRUE(display.ok());
    struct Kind {
        const char* name;
        std::function<void()> ask;
    };
    const std::string message = "The page at www.example.com asks you to confirm before it goes on.";
    std::vector<Kind> kinds = {
        {"alert", [&] { alerts().alert(nullptr, "Alert", message); }},
        {"alert-check", [&] { bool c = false; alerts().alertCheck(nullptr, "Alert", message, "Don't show this again", &c); }},
        {"confirm", [&] { alerts().confirm(nullptr, "Confirm", message); }},
        {"confirm-check", [&] { bool c = true; alerts().confirmCheck(nullptr, "Confirm", message, "Remember my choice", &c); }},
        {"confirm-ex", [&] { alerts().confirmEx(nullptr, "Save changes?", message, "Save", "Cancel", "Don't Save"); }},
        {"confirm-destructive",
         [&] { alerts().confirmDestructive(nullptr, "Quit while downloading?", message, "Don't Quit", "Quit", std::nullopt); }},
        {"confirm-check-ex",
         [&] { bool c = false; alerts().confirmCheckEx(nullptr, "Open in another application?", message, "Open", "Cancel", std::nullopt, "Always", &c); }},
        {"prompt", [&] { std::string t = "Ann"; alerts().prompt(nullptr, "Prompt", message, t, {}, nullptr, false); }},
        {"prompt-check", [&] { std::string t = "Ann"; bool c = false; alerts().prompt(nullptr, "Prompt", message, t, "Remember", &c, true); }},
        {"user-password",
         [&] { std::string u = "ann", p; alerts().promptUserNameAndPassword(nullptr, "Log in", message, u, p, {}, nullptr, false); }},
        {"user-password-check",
         [&] { std::string u = "ann", p; bool c = true; alerts().promptUserNameAndPassword(nullptr, "Log in", message, u, p, "Remember", &c, true); }},
        {"password", [&] { std::string p; alerts().promptPassword(nullptr, "Password", message, p, {}, nullptr, false); }},
        {"select", [&] { std::vector<std::string> l{"Red", "Green"}; long long i = 0; alerts().select(nullptr, "Choose", message, &l, &i); }},
        {"insecure-post", [&] { alerts().postToInsecureFromSecure(nullptr); }},
        {"long-message", [&] { alerts().alert(nullptr, "Long", std::string(60, '\n') + "The end."); }},
        {"no-title", [&] { alerts().confirm(nullptr, "", message); }},
    };
    GtkSettings* settings = gtk_settings_get_default();
    for (bool dark : {false, true}) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(kind.name);
            std::string path;
            bool checked = false;
            AlertController::setTestHook([&](AlertPanel& panel) {
                AlertController::setTestHook(nullptr);
                checked = true;
                GtkWidget* content = gtk_window_get_child(panel.window());
                RunLoop::runUntil([&] { return gtk_widget_get_mapped(content) && gtk_widget_get_width(content) > 0; }, 5);
                const AlertLayout::Frames& f = panel.frames();
                // The widgets sit where the arithmetic put them.
                EXPECT_EQ(gtk_widget_get_width(content), int(f.panelWidth));
                EXPECT_EQ(gtk_widget_get_height(content), int(f.panelHeight));
                AlertRect b1 = placed(panel.button(1), content);
                EXPECT_EQ(b1.x + b1.width, f.panelWidth - 14);
                EXPECT_GE(f.panelWidth, 500);
                if (GtkWidget* b2 = panel.button(0)) {
                    EXPECT_EQ(placed(b2, content).x + placed(b2, content).width, b1.x);
                }
                if (GtkWidget* b3 = panel.button(-1)) {
                    EXPECT_EQ(placed(b3, content).x, 100);
                }
                EXPECT_EQ(panel.messageScrolls(), std::string(kind.name) == "long-message");
                path = test::saveScreenshot(panel.window(), std::string("alert-") + kind.name + (dark ? "-dark.png" : "-light.png"));
                panel.pressButton(1);
            });
            kind.ask();
            AlertController::setTestHook(nullptr);
            EXPECT_TRUE(checked);
            ASSERT_FALSE(path.empty());
            const double light = brightness(path);
            if (dark)
                EXPECT_LT(light, 110);
            else
                EXPECT_GT(light, 150);
        }
    }
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

TEST(AlertController, ClosingThePanelAnswersAsEscapeWould)
{
    // The panel has no close button, but a window manager may still close it.
    AlertController::setTestHook([](AlertPanel& panel) {
        AlertController::setTestHook(nullptr);
        gtk_window_close(panel.window());
    });
    EXPECT_FALSE(alerts().confirm(nullptr, "E1", "Closed by the window manager."));
    AlertController::setTestHook([](AlertPanel& panel) {
        AlertController::setTestHook(nullptr);
        gtk_window_close(panel.window());
    });
    EXPECT_EQ(alerts().confirmDestructive(nullptr, "E2", "Closed.", "Keep", "Quit", std::nullopt), 1)
        << "closing a destructive panel never answers the destructive button";
}
