/*
 * Drives a MenuBridge against real GTK widgets and checks that the popovers, actions and shortcuts
 * it produces agree with the Menu behind it. A test builds a menu whose items point at a recording
 * target, opens it through the bridge, and turns the run loop until GTK has mapped the popover,
 * since showing a widget takes effect as the loop runs. The tracking observers and the targets
 * write into one shared journal, so a single comparison proves both what happened and in which
 * order. The bridge refers to the menu, so the menu is declared first and outlives it.
 */
#include "platform/Menu.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ui/MenuBridge.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

// A window with a button to hang popovers on, shown and mapped.
struct TestWindow {
    GtkWidget* window;
    GtkWidget* box;
    GtkWidget* button;
    TestWindow()
    {
        // Calling gtk_init again does nothing once GTK is initialised, so each test can build its
        // own window.
        gtk_init();
        window = gtk_window_new();
        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        button = gtk_button_new_with_label("Menu");
        gtk_box_append(GTK_BOX(box), button);
        gtk_window_set_child(GTK_WINDOW(window), box);
        gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
        gtk_window_present(GTK_WINDOW(window));
        // Presenting the window merely requests it; the button is mapped while the loop runs. A
        // popover needs a mapped parent to appear, so the constructor waits here, with a limit so
        // that a missing display cannot hang the test.
        RunLoop::runUntil([&] { return gtk_widget_get_mapped(button); }, 5);
    }
    ~TestWindow()
    {
        gtk_window_destroy(GTK_WINDOW(window));
        // Gives the loop a short run so that work GTK queued for the destroyed window is done
        // before the next test begins.
        RunLoop::runFor(0.05);
    }
};

// Records the tracking notifications and the actions performed, in order.
struct Journal {
    // Declared before the observers, which append to it, so it is destroyed after them.
    std::vector<std::string> events;
    // A null object filter accepts the notification from any menu, submenus included. The handler
    // captures this, so a Journal has to stay at one address for its whole life.
    NotificationObserver begin{NSMenuDidBeginTrackingNotification, nullptr,
                               [this](const Notification&) { events.push_back("begin"); }};
    NotificationObserver end{NSMenuDidEndTrackingNotification, nullptr,
                             [this](const Notification&) { events.push_back("end"); }};
};

// Claims every action, so whether an item is enabled rests on validateMenuItem alone. The journal
// must be set before an action is performed, because performAction uses the pointer unchecked.
struct TableTarget : MenuTarget {
    Journal* journal = nullptr;
    std::vector<std::string> disabled;
    int validations = 0;
    bool respondsToAction(const std::string&) const override { return true; }
    void performAction(const std::string& action, MenuItem&) override { journal->events.push_back("perform " + action); }
    // Changes the item as well as answering, which lets a test tell whether the bridge copies
    // titles and states after validation or before. The number in the new title is the running
    // count: when "rename:" is the first item asked, it becomes "Renamed 1".
    bool validateMenuItem(MenuItem& item) override
    {
        ++validations;
        if (item.action() == "rename:")
            item.setTitle("Renamed " + std::to_string(validations));
        if (item.action() == "toggle:")
            item.setState(ControlState::On);
        return std::find(disabled.begin(), disabled.end(), item.action()) == disabled.end();
    }
};

// The "s" format hands back a copy of the string, which is freed here. An item without a label
// leaves the pointer null and yields an empty string, so a missing label shows up as a failed
// comparison and not as a crash.
std::string labelAt(GMenuModel* model, int index)
{
    char* label = nullptr;
    g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    std::string out = label ? label : "";
    g_free(label);
    return out;
}

// Reads the enabled flag from the GTK action group, not from the item, so it shows what the bridge
// passed on.
bool actionEnabled(MenuBridge& bridge, const MenuItem& item)
{
    return g_action_group_get_action_enabled(bridge.actionGroup(), MenuBridge::actionName(item).c_str());
}

// Searches depth first in child order, without testing w itself. In a menu bar the popovers sit
// below the bar's items, so the result is the popover of the first menu.
GtkWidget* firstPopoverBelow(GtkWidget* w)
{
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
        if (GTK_IS_POPOVER(c))
            return c;
        if (GtkWidget* p = firstPopoverBelow(c))
            return p;
    }
    return nullptr;
}

// Compares with the text GTK prints for a trigger, so the caller has to write the modifiers in
// GTK's order: "<Shift><Control>w", not "<Control><Shift>w". The returned pointer is borrowed and
// lasts no longer than the controller's hold on the shortcut, so look it up again after a sync.
GtkShortcut* shortcutFor(GtkShortcutController* controller, const std::string& trigger)
{
    GListModel* list = G_LIST_MODEL(controller);
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        auto* s = static_cast<GtkShortcut*>(g_list_model_get_item(list, i));
        char* text = gtk_shortcut_trigger_to_string(gtk_shortcut_get_trigger(s));
        bool match = trigger == text;
        g_free(text);
        g_object_unref(s);
        if (match)
            return s; // the controller keeps it
    }
    return nullptr;
}

} // namespace

TEST(MenuBridge, ShowingAPopupValidatesMirrorsAndTracks)
{
    TestWindow w;
    Journal journal;
    TableTarget target;
    target.journal = &journal;
    // Refusing this one action gives a disabled item beside enabled ones in the same menu.
    target.disabled = {"closeTab:"};

    Menu menu("Context");
    auto& rename = menu.addItem("Item_1", "rename:");
    auto& closeTab = menu.addItem("Close Tab", "closeTab:", "w");
    menu.addItem(MenuItem::separatorItem());
    auto& toggle = menu.addItem("Toggle", "toggle:");
    auto& hidden = menu.addItem("Hidden", "hidden:");
    hidden.setHidden(true);
    auto& more = menu.addItem("More");
    more.setSubmenu(std::make_unique<Menu>("More"));
    auto& inner = more.submenu()->addItem("Inner", "inner:");
    // The alternate, the separator and "More" get no target, so the validation count comes from
    // these five items.
    for (MenuItem* item : {&rename, &closeTab, &toggle, &hidden, &inner})
        item->setTarget(&target);
    // An alternate has no place in a GTK menu.
    auto alternate = std::make_unique<MenuItem>("Rename in New Tab", "rename:");
    alternate->setAlternate(true);
    // Index 1 puts the alternate between "rename:" and "closeTab:". If it were mirrored, the first
    // section would hold three items and the accelerator would not be found at index 1.
    menu.insertItem(std::move(alternate), 1);

    MenuBridge bridge(menu);
    bridge.popup(w.button);
    // The popover is tested for null before it is asked whether it is mapped, so the condition
    // also holds up while there is no popover yet.
    ASSERT_TRUE(RunLoop::runUntil([&] { return bridge.popover() && gtk_widget_get_mapped(bridge.popover()); }, 5));

    // Validation ran before the menu was shown, submenus included.
    EXPECT_EQ(journal.events, std::vector<std::string>{"begin"});
    EXPECT_TRUE(bridge.isOpen());
    EXPECT_TRUE(menu.isTracking());
    EXPECT_TRUE(actionEnabled(bridge, rename));
    EXPECT_FALSE(actionEnabled(bridge, closeTab));
    EXPECT_TRUE(actionEnabled(bridge, inner));
    // The action state comes back as a new reference, released below. It is true because
    // validation switched the toggle on; nothing in the test sets it directly.
    GVariant* state = g_action_group_get_action_state(bridge.actionGroup(), MenuBridge::actionName(toggle).c_str());
    ASSERT_TRUE(state);
    EXPECT_TRUE(g_variant_get_boolean(state));
    g_variant_unref(state);

    // Two sections (the separator), the hidden item left out; titles as the
    // validation left them, underscores kept literal, key equivalents shown.
    GMenuModel* model = bridge.model();
    // The visible items are "Renamed 1" and "Close Tab" before the separator, "Toggle" and "More"
    // after it. The separator becomes the border between two sections and takes no place of its
    // own, hence 2 sections of 2 items each.
    ASSERT_EQ(g_menu_model_get_n_items(model), 2);
    // Following a link returns a new reference, so both sections are released once they have been
    // read.
    GMenuModel* first = g_menu_model_get_item_link(model, 0, G_MENU_LINK_SECTION);
    GMenuModel* second = g_menu_model_get_item_link(model, 1, G_MENU_LINK_SECTION);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(g_menu_model_get_n_items(first), 2);
    EXPECT_EQ(labelAt(first, 0), "Renamed 1");
    char* accel = nullptr;
    g_menu_model_get_item_attribute(first, 1, "accel", "s", &accel);
    EXPECT_STREQ(accel, "<Control>w");
    g_free(accel);
    EXPECT_EQ(g_menu_model_get_n_items(second), 2);
    EXPECT_EQ(labelAt(second, 1), "More");
    g_object_unref(first);
    g_object_unref(second);

    // Cancelling closes the popover and ends the tracking.
    menu.cancelTrackingWithoutAnimation();
    // Hiding may need some turns of the loop, so the test waits for it before looking at the
    // journal.
    RunLoop::runUntil([&] { return !gtk_widget_get_visible(bridge.popover()); }, 5);
    EXPECT_FALSE(gtk_widget_get_visible(bridge.popover()));
    EXPECT_EQ(journal.events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_FALSE(menu.isTracking());

    // Shown again, it is validated again; an item chosen closes the menu before
    // its action runs.
    target.disabled.clear();
    rename.setTitle("Item_1");
    bridge.popup(w.button);
    ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(bridge.popover()); }, 5));
    EXPECT_TRUE(actionEnabled(bridge, closeTab));
    // Drops the "begin" of this second showing, so that the comparison below covers just what the
    // activation causes.
    journal.events.clear();
    // Activating the action stands in for a click on the item. The loop is not run afterwards, so
    // both the end of tracking and the action must have happened by the time this call returns.
    g_action_group_activate_action(bridge.actionGroup(), MenuBridge::actionName(closeTab).c_str(), nullptr);
    EXPECT_EQ(journal.events, (std::vector<std::string>{"end", "perform closeTab:"}));
    EXPECT_FALSE(bridge.isOpen());
}

TEST(MenuBridge, ShortcutsValidateBeforeActing)
{
    TestWindow w;
    Journal journal;
    TableTarget target;
    target.journal = &journal;

    struct Delegate : MenuDelegate {
        int updates = 0;
        void menuNeedsUpdate(Menu&) override { ++updates; }
    } delegate;

    Menu menu("Main");
    auto& file = menu.addItem("File");
    file.setSubmenu(std::make_unique<Menu>("File"));
    // The delegate sits on the submenu, which is never opened here, so its count shows that a
    // shortcut alone is enough to have the menu updated.
    file.submenu()->setDelegate(&delegate);
    auto& closeTab = file.submenu()->addItem("Close Tab", "closeTab:", "w");
    // An uppercase key equivalent implies Shift, so these two items share a letter and differ in
    // that modifier alone.
    auto& closeWindow = file.submenu()->addItem("Close Window", "closeWindow:", "W");
    closeTab.setTarget(&target);
    closeWindow.setTarget(&target);

    MenuBridge bridge(menu);
    bridge.installAccelerators(w.window);
    ASSERT_TRUE(bridge.shortcutController());
    GtkShortcut* ctrlW = shortcutFor(bridge.shortcutController(), "<Control>w");
    GtkShortcut* ctrlShiftW = shortcutFor(bridge.shortcutController(), "<Shift><Control>w");
    ASSERT_TRUE(ctrlW);
    ASSERT_TRUE(ctrlShiftW);

    // Runs the shortcut's action directly, without a key event. The result tells whether the key
    // was used up; false lets GTK offer it to other handlers.
    auto fire = [&](GtkShortcut* s) {
        return gtk_shortcut_action_activate(gtk_shortcut_get_action(s), GTK_SHORTCUT_ACTION_EXCLUSIVE, w.window, nullptr);
    };
    target.disabled = {"closeTab:"};
    EXPECT_FALSE(fire(ctrlW)); // refused by validation: the key travels on
    EXPECT_TRUE(journal.events.empty());
    EXPECT_GT(delegate.updates, 0);
    EXPECT_TRUE(fire(ctrlShiftW));
    target.disabled.clear();
    EXPECT_TRUE(fire(ctrlW));
    // The refused attempt left no entry. There is no "begin" or "end" either, because a shortcut
    // performs its item without tracking the menu.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"perform closeWindow:", "perform closeTab:"}));

    // Other characters become the keyboard's key values.
    file.submenu()->addItem("Euro", "euro:", "\xE2\x82\xAC").setTarget(&target);
    file.submenu()->addItem("Accent", "accent:", "\xC3\xA9").setTarget(&target);
    // Items added after the accelerators were installed get their shortcuts here.
    bridge.sync();
    EXPECT_TRUE(shortcutFor(bridge.shortcutController(), "<Control>EuroSign"));
    EXPECT_TRUE(shortcutFor(bridge.shortcutController(), "<Control>eacute"));

    // A changed key equivalent reaches the shortcuts with the next sync.
    closeTab.setKeyEquivalent("k");
    bridge.sync();
    // The old trigger has to go as the new one arrives; otherwise both keys would close the tab.
    EXPECT_FALSE(shortcutFor(bridge.shortcutController(), "<Control>w"));
    EXPECT_TRUE(shortcutFor(bridge.shortcutController(), "<Control>k"));
}

TEST(MenuBridge, MenuBarValidatesWhenAMenuOpens)
{
    TestWindow w;
    Journal journal;
    TableTarget target;
    target.journal = &journal;

    // Each menu of the bar has its own target, so the two validation counts show which menu was
    // asked.
    TableTarget fileTarget;
    fileTarget.journal = &journal;
    Menu menu("Main");
    auto& history = menu.addItem("History");
    history.setSubmenu(std::make_unique<Menu>("History"));
    auto& back = history.submenu()->addItem("Back", "goBack:");
    back.setTarget(&target);
    auto& file = menu.addItem("File");
    file.setSubmenu(std::make_unique<Menu>("File"));
    file.submenu()->addItem("Open", "openDocument:").setTarget(&fileTarget);

    MenuBridge bridge(menu);
    GtkWidget* bar = bridge.menuBar();
    gtk_box_prepend(GTK_BOX(w.box), bar);
    RunLoop::runUntil([&] { return gtk_widget_get_mapped(bar); }, 5);
    GtkWidget* popover = firstPopoverBelow(bar);
    ASSERT_TRUE(popover);

    target.disabled = {"goBack:"};
    // Taking the count just before the popup ties the increase to the opening itself.
    int before = target.validations;
    // Opens the popover directly, as a click on the bar would. The checks follow without running
    // the loop, so validation has to take place inside this call.
    gtk_popover_popup(GTK_POPOVER(popover));
    EXPECT_GT(target.validations, before);
    EXPECT_EQ(fileTarget.validations, 0); // the other menu of the bar was not opened
    EXPECT_FALSE(actionEnabled(bridge, back));
    EXPECT_EQ(journal.events, std::vector<std::string>{"begin"});

    // The root menu is cancelled although it is the "History" submenu that is open: cancelling has
    // to reach whichever popover the bar is showing. It is hidden at once, with no loop run in
    // between.
    menu.cancelTracking();
    EXPECT_FALSE(gtk_widget_get_visible(popover));
    EXPECT_EQ(journal.events, (std::vector<std::string>{"begin", "end"}));
}

// The bridge is destroyed in the inner scope while its popover is still mapped; the menu and the
// window live on. The menu must not be left tracking, nor keep a presenter pointer to the
// destroyed bridge.
TEST(MenuBridge, ABridgeThatGoesWhileOpenEndsTheTracking)
{
    TestWindow w;
    Journal journal;
    Menu menu;
    menu.addItem("One", "one:");
    {
        MenuBridge bridge(menu);
        bridge.popup(w.button);
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(bridge.popover()); }, 5));
    }
    EXPECT_EQ(journal.events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_FALSE(menu.isTracking());
    EXPECT_EQ(menu.presenter(), nullptr);
    menu.cancelTracking(); // no presenter left: nothing happens
}

// The reverse order of destruction: the window goes first, taking the button and the popover hung
// on it, while the bridge lives on. The bridge has to drop its popover pointer and end the
// tracking, or later calls would reach a destroyed widget.
TEST(MenuBridge, APopoverWhoseWidgetGoesIsLetGo)
{
    Journal journal;
    Menu menu;
    menu.addItem("One", "one:");
    MenuBridge bridge(menu);
    {
        TestWindow w;
        bridge.popup(w.button);
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(bridge.popover()); }, 5));
    }
    EXPECT_EQ(bridge.popover(), nullptr);
    EXPECT_FALSE(bridge.isOpen());
    EXPECT_EQ(journal.events, (std::vector<std::string>{"begin", "end"}));
}
