#pragma once
// Shows a menu of the model through GMenu and GAction: as a popover menu (pop-up
// and context menus) or as a popover menu bar (the application menu), and turns
// its key equivalents into shortcuts of a window.
//
// Every item becomes a GAction named after its identity ("item-<id>") in one
// action group per bridge; items with a check state get a boolean state; hidden
// items and alternates are left out (GTK shows no modifier alternates);
// separators split the items into sections. When a menu opens, its tracking
// begins and then it is validated (delegate update, then each item's target;
// for a menu bar, the top-level menu that opened); before a shortcut acts,
// the menu searches its key equivalents, which validates the item again. Opening
// and closing post the tracking notifications with the root menu as object, and
// cancelling the model's tracking closes the open popovers.

#include "platform/GRef.h"
#include "platform/Menu.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <functional>

namespace orvane {

class MenuBridge : public MenuPresenter {
public:
    // The menu must outlive the bridge.
    explicit MenuBridge(Menu& menu);
    ~MenuBridge() override;
    MenuBridge(const MenuBridge&) = delete;
    MenuBridge& operator=(const MenuBridge&) = delete;

    Menu& menu() const { return m_menu; }
    // The GMenu mirroring the menu and the actions its items name, kept in step
    // by sync(). Items name their actions as "<actionPrefix>.item-<id>".
    GMenuModel* model();
    GActionGroup* actionGroup() const;
    const std::string& actionPrefix() const { return m_prefix; }
    static std::string actionName(const MenuItem& item);
    // Turns an item's image name into an icon; without one (or when it answers
    // null) the name is an icon theme name. Set once by the application.
    static void setImageResolver(std::function<GRef<GIcon>(const std::string&)> resolver);

    // Brings the GMenu, the actions and installed shortcuts in line with the
    // model (call after changing the menu while it may be shown).
    void sync();

    // Validates the menu and shows it as a popover of `parent`, pointing at
    // `rect` of it (the whole widget when null).
    void popup(GtkWidget* parent, const GdkRectangle* rect = nullptr);
    GtkWidget* popover() const { return m_popover; }

    // A menu bar for the menu (made once); each top-level item's submenu opens
    // from it. The caller places the widget; the bridge does not own it.
    GtkWidget* menuBar();

    // Adds a shortcut controller to `widget` (normally the window) with one
    // shortcut per key equivalent of the menu and its submenus.
    void installAccelerators(GtkWidget* widget, GtkPropagationPhase phase = GTK_PHASE_BUBBLE);
    GtkShortcutController* shortcutController() const { return m_shortcuts; }

    // Whether one of the bridge's popovers is open.
    bool isOpen() const { return m_openPopovers > 0; }

    void cancelTracking(Menu& menu, bool animated) override;

private:
    // Takes the shortcut controller off its widget and forgets both.
    void detachShortcuts();
    struct Node {
        GRef<GMenu> gmenu;
        std::string signature;
    };
    struct ActionInfo {
        GRef<GSimpleAction> action;
        bool stateful = false;
    };

    // A popover whose opening and closing is followed.
    struct Watched {
        GRef<GtkWidget> popover;
        SignalConnection show;
        SignalConnection closed;
        bool open = false;
    };

    GMenu* syncMenu(Menu& menu, std::vector<std::uint64_t>& menus, std::vector<std::uint64_t>& items);
    void syncAction(MenuItem& item);
    void syncShortcuts();
    void watchPopover(GtkWidget* popover);
    void watchPopoversBelow(GtkWidget* root);
    Watched* watched(GtkWidget* popover);
    void popoverShown(GtkWidget* popover);
    void popoverClosed(GtkWidget* popover);
    void activateItem(std::uint64_t identifier);
    MenuItem* findItem(Menu& menu, std::uint64_t identifier) const;
    Menu* menuForModel(GMenuModel* model);
    static Menu* findMenu(Menu& menu, std::uint64_t identifier);
    void releasePopover();

    Menu& m_menu;
    std::string m_prefix;
    GRef<GSimpleActionGroup> m_group;
    std::unordered_map<std::uint64_t, Node> m_nodes;
    std::unordered_map<std::uint64_t, ActionInfo> m_actions;
    GMenu* m_rootMenu = nullptr; // owned by m_nodes

    GtkWidget* m_popover = nullptr; // held by m_watched while it exists
    SignalConnection m_parentDestroy;
    std::vector<std::unique_ptr<Watched>> m_watched;
    GtkWidget* m_menuBar = nullptr;       // weak
    GtkShortcutController* m_shortcuts = nullptr; // weak
    GtkWidget* m_shortcutWidget = nullptr;        // weak
    std::string m_shortcutSignature;
    int m_openPopovers = 0;
    // Lets callbacks that GTK may run after the bridge is gone see that it went.
    std::shared_ptr<MenuBridge*> m_self;
};

} // namespace orvane
