/*
 * Mirrors a menu tree into GMenu and GAction objects that GTK can draw, and carries clicks,
 * shortcuts and popover openings back to the tree. sync() is the centre: it walks the tree,
 * rebuilds the menus whose signature changed, updates the actions, drops what is no longer there
 * and then refreshes shortcuts and watched popovers. GTK callbacks hold identifiers or copied keys
 * instead of item pointers, so an item is looked up afresh when it is used. Popovers from both
 * popup() and the menu bar share one open count, which decides when tracking begins and ends.
 * Everything GTK may call later reaches the bridge through a shared pointer that the destructor
 * clears, or through signal connections kept as members.
 */
#include "platform/ui/MenuBridge.h"

#include <algorithm>
#include <atomic>

namespace orvane {

namespace {

// One resolver shared by all bridges, empty until setImageResolver() fills it. Being a
// function-local static, it is constructed on first use, whatever the order of static
// initialisation.
std::function<GRef<GIcon>(const std::string&)>& imageResolver()
{
    static std::function<GRef<GIcon>(const std::string&)> resolver;
    return resolver;
}

// GTK reads a single underscore in a menu label as a mnemonic marker and a doubled one as a
// literal underscore, so "a_b" becomes "a__b".
std::string escapeMnemonics(const std::string& title)
{
    std::string out;
    out.reserve(title.size());
    for (char c : title) {
        out += c;
        if (c == '_')
            out += '_';
    }
    return out;
}

// Handed to the "activate" closure, which deletes it. The shared pointer is read through at call
// time: it yields null once the bridge is gone, even if the action still lives.
struct ActivateData {
    std::shared_ptr<MenuBridge*> bridge;
    std::uint64_t identifier;
};

// Owned by the GtkCallbackAction made in syncShortcuts(). It holds copies of the key and mask, so
// a shortcut never points at a MenuItem that may have been removed.
struct ShortcutData {
    std::shared_ptr<MenuBridge*> bridge;
    std::string key;
    unsigned mask;
};

// The accelerator of an item's key equivalent, characters outside ASCII named
// by the keyboard's key values.
std::string acceleratorFor(const MenuItem& item)
{
    std::string accel = item.acceleratorName();
    // A name the item supplies itself wins. The lookup below is only for items that have a key
    // equivalent but got no name for it.
    if (!accel.empty() || item.isSeparatorItem() || item.keyEquivalent().empty())
        return accel;
    std::string key = item.keyEquivalent();
    unsigned mask = item.keyEquivalentModifierMask();
    MenuItem::normalizeKeyEquivalent(key, mask);
    char32_t c = MenuItem::keyEquivalentCharacter(key);
    // Rejects ASCII, the C1 controls, surrogates and the private use area up to U+F8FF; such an
    // item gets no accelerator here. U+00E9 passes, and GDK names its key value "eacute", which is
    // then put after the modifier prefix.
    if (c < 0xa0 || (c >= 0xd800 && c < 0xe000) || (c >= 0xe000 && c < 0xf900))
        return {};
    const char* name = gdk_keyval_name(gdk_unicode_to_keyval(guint32(c)));
    return name ? MenuItem::acceleratorModifiers(mask) + name : std::string();
}

// Walks depth first, an item before its submenu. When two items share an accelerator the first one
// found keeps it, so each accelerator appears once in the list. The item pointers are valid only
// while the menu stays unchanged.
void collectShortcuts(const Menu& menu, std::vector<std::pair<std::string, const MenuItem*>>& out)
{
    for (auto& item : menu.items()) {
        std::string accel = acceleratorFor(*item);
        if (!accel.empty() && std::none_of(out.begin(), out.end(), [&](auto& p) { return p.first == accel; }))
            out.emplace_back(accel, item.get());
        if (item->submenu())
            collectShortcuts(*item->submenu(), out);
    }
}

} // namespace

MenuBridge::MenuBridge(Menu& menu)
    : m_menu(menu), m_group(adoptGRef(g_simple_action_group_new())), m_self(std::make_shared<MenuBridge*>(this))
{
    // Numbers the bridges so that each has its own action prefix ("orvmenu1", "orvmenu2"). Groups
    // of several bridges can then sit on the same widget tree without their "item-<id>" names
    // clashing.
    static std::atomic<unsigned> counter{0};
    m_prefix = "orvmenu" + std::to_string(++counter);
    m_menu.setPresenter(this);
}

MenuBridge::~MenuBridge()
{
    *m_self = nullptr;
    // Runs after the shared pointer has been cleared, so an action or shortcut fired while the
    // popovers close finds no bridge and does nothing.
    releasePopover();
    for (auto& w : m_watched)
        if (w->open && gtk_widget_get_visible(w->popover))
            gtk_popover_popdown(GTK_POPOVER(w->popover.get()));
    m_watched.clear();
    // Popovers that reported their closing have already been counted down; this ends the tracking
    // once for those that did not.
    if (m_openPopovers > 0) {
        m_openPopovers = 0;
        m_menu.endTracking();
    }
    detachShortcuts();
    if (m_menuBar) {
        // The caller's widget tree may keep the menu bar longer than the bridge. The weak pointer
        // has to go too, since GTK would otherwise write null into a destroyed member.
        gtk_widget_insert_action_group(m_menuBar, m_prefix.c_str(), nullptr);
        g_object_remove_weak_pointer(G_OBJECT(m_menuBar), reinterpret_cast<gpointer*>(&m_menuBar));
    }
    // Another bridge may have become the menu's presenter in the meantime; that one is left in
    // place.
    if (m_menu.presenter() == this)
        m_menu.setPresenter(nullptr);
}

void MenuBridge::setImageResolver(std::function<GRef<GIcon>(const std::string&)> resolver)
{
    imageResolver() = std::move(resolver);
}

std::string MenuBridge::actionName(const MenuItem& item)
{
    return "item-" + std::to_string(item.identifier());
}

GMenuModel* MenuBridge::model()
{
    if (!m_rootMenu)
        sync();
    return G_MENU_MODEL(m_rootMenu);
}

GActionGroup* MenuBridge::actionGroup() const
{
    return G_ACTION_GROUP(m_group.get());
}

// syncMenu() records the identifier of each menu and each action item it visits, and whatever was
// not recorded is then removed. The root is always recorded, so the node that owns m_rootMenu
// survives the pruning.
void MenuBridge::sync()
{
    std::vector<std::uint64_t> menus, items;
    m_rootMenu = syncMenu(m_menu, menus, items);
    std::erase_if(m_nodes, [&](auto& entry) {
        return std::find(menus.begin(), menus.end(), entry.first) == menus.end();
    });
    for (auto it = m_actions.begin(); it != m_actions.end();) {
        if (std::find(items.begin(), items.end(), it->first) == items.end()) {
            if (it->second.action)
                g_action_map_remove_action(G_ACTION_MAP(m_group.get()), g_action_get_name(G_ACTION(it->second.action.get())));
            it = m_actions.erase(it);
        } else {
            ++it;
        }
    }
    syncShortcuts();
    if (m_menuBar)
        watchPopoversBelow(m_menuBar);
}

GMenu* MenuBridge::syncMenu(Menu& menu, std::vector<std::uint64_t>& menus, std::vector<std::uint64_t>& items)
{
    // The recursive calls below insert into m_nodes while this reference is in use. That works
    // because an unordered_map keeps references to its elements valid when it rehashes; a
    // container that moves its elements would break it.
    Node& node = m_nodes[menu.identifier()];
    if (!node.gmenu)
        node.gmenu = adoptGRef(g_menu_new());
    menus.push_back(menu.identifier());

    // Separators split the shown items into sections.
    std::vector<std::vector<MenuItem*>> sections(1);
    for (auto& item : menu.items()) {
        if (item->isHidden() || item->isAlternate())
            continue;
        if (item->isSeparatorItem()) {
            // Leading and repeated separators open no section, and the check after the loop drops
            // the one a trailing separator leaves. Separator, A, separator, separator, B,
            // separator thus gives two sections: A and B.
            if (!sections.back().empty())
                sections.emplace_back();
            continue;
        }
        sections.back().push_back(item.get());
    }
    if (sections.size() > 1 && sections.back().empty())
        sections.pop_back();

    struct Shown {
        MenuItem* item;
        GMenu* submenu;
        std::string label, accel;
    };
    std::vector<std::vector<Shown>> shown;
    // Sums up what goes into the GMenu, with control characters between the fields so that
    // neighbouring texts cannot run together. Enabled state is left out because the action carries
    // it. A change inside a submenu is left out too: the same child GMenu is updated in place and
    // announces it itself.
    std::string signature;
    for (auto& section : sections) {
        shown.emplace_back();
        signature += '\x1d';
        for (MenuItem* item : section) {
            // An item with a submenu gets no action and is not recorded in items, so an action it
            // had before gaining the submenu is removed by sync().
            GMenu* sub = item->submenu() ? syncMenu(*item->submenu(), menus, items) : nullptr;
            if (!sub) {
                syncAction(*item);
                items.push_back(item->identifier());
            }
            Shown s{item, sub, escapeMnemonics(item->title()), acceleratorFor(*item)};
            signature += std::to_string(item->identifier()) + '\x1f' + s.label + '\x1f' + s.accel + '\x1f' +
                         item->image() + '\x1f' + (sub ? std::to_string(item->submenu()->identifier()) : "") +
                         '\x1f' + (!sub && item->state() != ControlState::Off ? "s" : "") + '\x1e';
            shown.back().push_back(std::move(s));
        }
    }
    // Leaving an unchanged GMenu alone matters while it is shown, as refilling it makes GTK
    // rebuild the widgets made from it.
    if (signature == node.signature)
        return node.gmenu;
    node.signature = signature;

    g_menu_remove_all(node.gmenu);
    for (auto& section : shown) {
        // A single section goes straight into the menu. With two or more, each gets a GMenu of its
        // own, which is appended as a section so that GTK separates them.
        GRef<GMenu> target = shown.size() > 1 ? adoptGRef(g_menu_new()) : node.gmenu;
        for (auto& s : section) {
            GRef<GMenuItem> mi;
            if (s.submenu) {
                mi = adoptGRef(g_menu_item_new_submenu(s.label.c_str(), G_MENU_MODEL(s.submenu)));
            } else {
                mi = adoptGRef(g_menu_item_new(s.label.c_str(), nullptr));
                std::string detailed = m_prefix + "." + actionName(*s.item);
                g_menu_item_set_action_and_target_value(mi, detailed.c_str(), nullptr);
            }
            if (!s.accel.empty())
                g_menu_item_set_attribute(mi, "accel", "s", s.accel.c_str());
            if (!s.item->image().empty()) {
                GRef<GIcon> icon = imageResolver() ? imageResolver()(s.item->image()) : GRef<GIcon>();
                if (!icon)
                    icon = adoptGRef(g_themed_icon_new(s.item->image().c_str()));
                g_menu_item_set_icon(mi, icon);
            }
            g_menu_append_item(target, mi);
        }
        if (shown.size() > 1)
            g_menu_append_section(node.gmenu, nullptr, G_MENU_MODEL(target.get()));
    }
    return node.gmenu;
}

// Whether a GSimpleAction has a state is fixed when it is made, so crossing between Off and any
// other state replaces the action. Off to On makes a new one with state true; a later change to a
// state that is neither On nor Off keeps it and sets false; back to Off makes a stateless one.
void MenuBridge::syncAction(MenuItem& item)
{
    ActionInfo& info = m_actions[item.identifier()];
    bool stateful = item.state() != ControlState::Off;
    std::string name = actionName(item);
    if (!info.action || info.stateful != stateful) {
        if (info.action)
            g_action_map_remove_action(G_ACTION_MAP(m_group.get()), name.c_str());
        info.action = adoptGRef(stateful ? g_simple_action_new_stateful(name.c_str(), nullptr,
                                                                         g_variant_new_boolean(item.state() == ControlState::On))
                                         : g_simple_action_new(name.c_str(), nullptr));
        info.stateful = stateful;
        // With a handler connected, GSimpleAction does not toggle a boolean state by itself. The
        // check mark therefore changes only when the model does and sync() runs again.
        g_signal_connect_data(info.action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer d) {
            auto* data = static_cast<ActivateData*>(d);
            if (MenuBridge* bridge = *data->bridge)
                bridge->activateItem(data->identifier);
        }), new ActivateData{m_self, item.identifier()}, [](gpointer d, GClosure*) {
            delete static_cast<ActivateData*>(d);
        }, GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(m_group.get()), G_ACTION(info.action.get()));
    }
    g_simple_action_set_enabled(info.action, item.isEnabled());
    if (stateful)
        g_simple_action_set_state(info.action, g_variant_new_boolean(item.state() == ControlState::On));
}

void MenuBridge::syncShortcuts()
{
    if (!m_shortcuts)
        return;
    std::vector<std::pair<std::string, const MenuItem*>> list;
    collectShortcuts(m_menu, list);
    std::string signature;
    // The key and mask belong in the signature because the callbacks hold copies of them; a change
    // in either must rebuild the shortcuts even if the accelerator text is the same.
    for (auto& [accel, item] : list)
        signature += accel + '\x1e' + item->keyEquivalent() + '\x1f' + std::to_string(item->keyEquivalentModifierMask()) + '\x1e';
    if (signature == m_shortcutSignature)
        return;
    m_shortcutSignature = signature;

    GListModel* existing = G_LIST_MODEL(m_shortcuts);
    while (g_list_model_get_n_items(existing) > 0) {
        // g_list_model_get_item() returns a reference of its own, which is released after the
        // removal. Taking index 0 each time works because the list shrinks by one per turn.
        auto* shortcut = static_cast<GtkShortcut*>(g_list_model_get_item(existing, 0));
        gtk_shortcut_controller_remove_shortcut(m_shortcuts, shortcut);
        g_object_unref(shortcut);
    }
    for (auto& [accel, item] : list) {
        guint keyval = 0;
        GdkModifierType mods = GdkModifierType(0);
        // An accelerator GTK cannot parse, or one with no key value, gets no shortcut; the others
        // are still installed.
        if (!gtk_accelerator_parse(accel.c_str(), &keyval, &mods) || !keyval)
            continue;
        auto* data = new ShortcutData{m_self, item->keyEquivalent(), item->keyEquivalentModifierMask()};
        GtkShortcutAction* action = gtk_callback_action_new(
            [](GtkWidget*, GVariant*, gpointer d) -> gboolean {
                auto* data = static_cast<ShortcutData*>(d);
                MenuBridge* bridge = *data->bridge;
                // The menu searches its key equivalents, which validates the item
                // before it acts; an unhandled key travels on.
                return bridge && bridge->m_menu.performKeyEquivalent(data->key, data->mask);
            },
            data, [](gpointer d) { delete static_cast<ShortcutData*>(d); });
        // Ownership passes along the chain: the shortcut takes the trigger and the action, and the
        // controller takes the shortcut. Removing the shortcut thus leads to the ShortcutData
        // being deleted.
        gtk_shortcut_controller_add_shortcut(m_shortcuts, gtk_shortcut_new(gtk_keyval_trigger_new(keyval, mods), action));
    }
}

// Removing the controller can drop its last reference, in which case the weak pointer sets
// m_shortcuts to null. That is why it is tested again before the weak pointer is taken off.
void MenuBridge::detachShortcuts()
{
    if (m_shortcuts && m_shortcutWidget)
        gtk_widget_remove_controller(m_shortcutWidget, GTK_EVENT_CONTROLLER(m_shortcuts));
    if (m_shortcuts)
        g_object_remove_weak_pointer(G_OBJECT(m_shortcuts), reinterpret_cast<gpointer*>(&m_shortcuts));
    if (m_shortcutWidget)
        g_object_remove_weak_pointer(G_OBJECT(m_shortcutWidget), reinterpret_cast<gpointer*>(&m_shortcutWidget));
    m_shortcuts = nullptr;
    m_shortcutWidget = nullptr;
}

void MenuBridge::installAccelerators(GtkWidget* widget, GtkPropagationPhase phase)
{
    if (!widget)
        return;
    detachShortcuts();

    m_shortcuts = GTK_SHORTCUT_CONTROLLER(gtk_shortcut_controller_new());
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(m_shortcuts), phase);
    gtk_event_controller_set_name(GTK_EVENT_CONTROLLER(m_shortcuts), "orvane-menu-shortcuts");
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(m_shortcuts));
    m_shortcutWidget = widget;
    g_object_add_weak_pointer(G_OBJECT(m_shortcuts), reinterpret_cast<gpointer*>(&m_shortcuts));
    g_object_add_weak_pointer(G_OBJECT(m_shortcutWidget), reinterpret_cast<gpointer*>(&m_shortcutWidget));
    // A new controller starts empty. Without clearing the signature, sync() would find the same
    // list as before and leave it without shortcuts.
    m_shortcutSignature.clear();
    sync();
}

void MenuBridge::popup(GtkWidget* parent, const GdkRectangle* rect)
{
    if (!parent)
        return;
    // The popover is kept between calls for the same parent and made anew for a different one.
    if (m_popover && gtk_widget_get_parent(m_popover) != parent)
        releasePopover();

    if (!m_popover) {
        m_popover = gtk_popover_menu_new_from_model_full(model(), GTK_POPOVER_MENU_NESTED);
        gtk_widget_insert_action_group(m_popover, m_prefix.c_str(), actionGroup());
        gtk_popover_set_has_arrow(GTK_POPOVER(m_popover), FALSE);
        gtk_widget_set_halign(m_popover, GTK_ALIGN_START);
        gtk_widget_set_parent(m_popover, parent);
        // Must come before popoverShown() below, which ignores a popover that is not watched.
        watchPopover(m_popover);
        // The popover was attached with gtk_widget_set_parent(), so it has to be unparented by
        // hand before its parent is finalised.
        m_parentDestroy = SignalConnection(parent, g_signal_connect(parent, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
            static_cast<MenuBridge*>(d)->releasePopover();
        }), this));
    }
    if (rect)
        gtk_popover_set_pointing_to(GTK_POPOVER(m_popover), rect);
    // Tracking begins, then the menu is validated, then it is drawn.
    popoverShown(m_popover);
    // The "show" signal this raises calls popoverShown() a second time; the popover is already
    // marked open, so it is not counted twice.
    gtk_popover_popup(GTK_POPOVER(m_popover));
}

// m_popover is cleared first, so a nested call returns at once. The entry in m_watched holds a
// reference that keeps the widget alive through closing and unparenting, and is therefore erased
// last.
void MenuBridge::releasePopover()
{
    if (!m_popover)
        return;
    GtkWidget* popover = m_popover;
    m_popover = nullptr;
    m_parentDestroy.disconnect();
    if (gtk_widget_get_visible(popover))
        gtk_popover_popdown(GTK_POPOVER(popover));
    if (gtk_widget_get_parent(popover))
        gtk_widget_unparent(popover);
    std::erase_if(m_watched, [&](auto& w) {
        if (w->popover.get() != popover)
            return false;
        // If closing the popover reported back, popoverClosed() has already cleared open and
        // lowered the count. Only an entry still marked open is counted down here.
        if (w->open && --m_openPopovers == 0)
            m_menu.endTracking();
        return true;
    });
}

GtkWidget* MenuBridge::menuBar()
{
    if (!m_menuBar) {
        m_menuBar = gtk_popover_menu_bar_new_from_model(model());
        gtk_widget_insert_action_group(m_menuBar, m_prefix.c_str(), actionGroup());
        // Sets m_menuBar to null when the widget is destroyed, so a later call makes a new bar.
        g_object_add_weak_pointer(G_OBJECT(m_menuBar), reinterpret_cast<gpointer*>(&m_menuBar));
        watchPopoversBelow(m_menuBar);
    }
    return m_menuBar;
}

MenuBridge::Watched* MenuBridge::watched(GtkWidget* popover)
{
    for (auto& w : m_watched)
        if (w->popover.get() == popover)
            return w.get();
    return nullptr;
}

// Calling it again for the same popover does nothing, which lets sync() rescan the bar each time.
// The reference held keeps the address from being reused by another widget while it is compared in
// watched().
void MenuBridge::watchPopover(GtkWidget* popover)
{
    if (watched(popover))
        return;
    auto w = std::make_unique<Watched>();
    w->popover = retainGRef(popover);
    w->show = SignalConnection(popover, g_signal_connect(popover, "show", G_CALLBACK(+[](GtkWidget* p, gpointer d) {
        static_cast<MenuBridge*>(d)->popoverShown(p);
    }), this));
    w->closed = SignalConnection(popover, g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer d) {
        static_cast<MenuBridge*>(d)->popoverClosed(GTK_WIDGET(p));
    }), this));
    m_watched.push_back(std::move(w));
}

void MenuBridge::watchPopoversBelow(GtkWidget* root)
{
    // Popovers a menu bar dropped when its items were rebuilt are let go.
    std::erase_if(m_watched, [&](auto& w) {
        // The bridge's own popover and any that is still open are kept, so the open count stays
        // matched by entries in m_watched.
        return w->popover.get() != m_popover && !w->open && !gtk_widget_get_parent(w->popover);
    });
    // Only the top-level popovers: the submenus inside them open and close
    // while their root menu is tracking.
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_POPOVER(child))
            watchPopover(child);
        else
            watchPopoversBelow(child);
    }
}

void MenuBridge::popoverShown(GtkWidget* popover)
{
    Watched* w = watched(popover);
    if (!w || w->open)
        return;
    w->open = true;
    // Only the step from 0 to 1 begins tracking and updates the menu. With a second popover open
    // the count goes 1 to 2 and nothing more happens; closing both brings it to 0, where
    // popoverClosed() ends tracking.
    if (m_openPopovers++ == 0) {
        // The menu is really being shown from here on: delegates that rebuild
        // their items only while a menu tracks see it so when asked to update.
        m_menu.beginTracking();
        // A menu bar's popover shows one top-level menu: only that one is
        // brought up to date, not every menu of the bar.
        Menu* shown = &m_menu;
        if (popover != m_popover && GTK_IS_POPOVER_MENU(popover))
            if (Menu* sub = menuForModel(gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover))))
                shown = sub;
        shown->update(true);
        // The update may have changed items, so the GMenu and actions are brought in line before
        // the popover is drawn.
        sync();
    }
}

void MenuBridge::popoverClosed(GtkWidget* popover)
{
    Watched* w = watched(popover);
    // A closing that was already accounted for is ignored, which keeps the count from falling
    // below zero.
    if (!w || !w->open)
        return;
    w->open = false;
    if (--m_openPopovers == 0)
        m_menu.endTracking();
}

void MenuBridge::cancelTracking(Menu&, bool)
{
    // GTK's popovers close at once; there is no animation to skip.
    for (std::size_t i = 0; i < m_watched.size(); ++i) {
        // Closing a popover runs popoverClosed() and through it the menu's endTracking(). The loop
        // goes by index and rereads the size, so it stays valid if entries are appended meanwhile.
        GtkWidget* p = m_watched[i]->popover.get();
        if (m_watched[i]->open || gtk_widget_get_visible(p))
            gtk_popover_popdown(GTK_POPOVER(p));
    }
    if (m_openPopovers > 0) {
        // A popover that did not report its closing still ends the tracking.
        for (auto& w : m_watched)
            w->open = false;
        m_openPopovers = 0;
        m_menu.endTracking();
    }
}

// Matches the model by address to a node, then searches the tree for that node's identifier. If
// the menu has since left the tree, the answer is null and not a stale pointer.
Menu* MenuBridge::menuForModel(GMenuModel* model)
{
    if (!model)
        return nullptr;
    for (auto& [identifier, node] : m_nodes)
        if (G_MENU_MODEL(node.gmenu.get()) == model)
            return findMenu(m_menu, identifier);
    return nullptr;
}

Menu* MenuBridge::findMenu(Menu& menu, std::uint64_t identifier)
{
    if (menu.identifier() == identifier)
        return &menu;
    for (auto& item : menu.items())
        if (item->submenu())
            if (Menu* found = findMenu(*item->submenu(), identifier))
                return found;
    return nullptr;
}

// Depth-first search through all submenus, hidden items included; null when the identifier is no
// longer in the tree.
MenuItem* MenuBridge::findItem(Menu& menu, std::uint64_t identifier) const
{
    for (auto& item : menu.items()) {
        if (item->identifier() == identifier)
            return item.get();
        if (item->submenu())
            if (MenuItem* found = findItem(*item->submenu(), identifier))
                return found;
    }
    return nullptr;
}

void MenuBridge::activateItem(std::uint64_t identifier)
{
    // The menu closes before its action runs, as the action may show something
    // modal; the item is looked up again afterwards in case closing changed it.
    if (m_openPopovers > 0)
        cancelTracking(m_menu, false);
    MenuItem* item = findItem(m_menu, identifier);
    if (!item)
        return;
    // The action goes through the menu that holds the item, which may be a submenu; the root
    // stands in when the item names none.
    Menu* owner = item->menu() ? item->menu() : &m_menu;
    owner->performActionForItem(*item);
}

} // namespace orvane
