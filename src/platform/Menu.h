#pragma once
// The menu model: menus of items with titles, tags, actions sent to targets,
// key equivalents with modifier masks, check states, represented objects,
// alternates and submenus. Before a menu is shown and before a key equivalent
// acts, each item is validated by its target (or by the first target of the
// responder chain that handles its action), which decides whether it is enabled
// and may change its title or state there. The model knows nothing of GTK:
// platform/ui/MenuBridge shows it through GMenu and GAction.

#include "platform/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class Menu;
class MenuItem;

// Posted on the default centre with the menu as object when a menu opens on
// screen and when it closes again.
inline constexpr const char* NSMenuDidBeginTrackingNotification = "NSMenuDidBeginTrackingNotification";
inline constexpr const char* NSMenuDidEndTrackingNotification = "NSMenuDidEndTrackingNotification";
// Posted with the item's menu as object just before an enabled item sends its
// action (chosen on screen or through its key equivalent); the user info names
// the item's action ("action"), title ("title") and tag ("tag").
inline constexpr const char* NSMenuWillSendActionNotification = "NSMenuWillSendActionNotification";

// Modifier flags of key equivalents (the documented bit values). On this
// platform Command is the Ctrl key, Option is Alt and Control is Super.
namespace EventModifierFlags {
inline constexpr unsigned Shift = 0x20000;   // bit 17
inline constexpr unsigned Control = 0x40000; // bit 18
inline constexpr unsigned Option = 0x80000;  // bit 19
inline constexpr unsigned Command = 0x100000; // bit 20
inline constexpr unsigned DeviceIndependentMask = Shift | Control | Option | Command;
} // namespace EventModifierFlags

enum class ControlState { Mixed = -1, Off = 0, On = 1 };

// Something a menu item sends its action to.
class MenuTarget {
public:
    virtual ~MenuTarget() = default;
    // Whether this target handles the action (a selector-like name such as
    // "openMenuBookmark:").
    virtual bool respondsToAction(const std::string& action) const = 0;
    virtual void performAction(const std::string& action, MenuItem& sender) = 0;
    // Asked before the item is shown or its key equivalent acts: answers whether
    // the item is enabled; may change the item's title, state or image.
    virtual bool validateMenuItem(MenuItem& item) { return true; }
};

// A target made of functions, for small owners and tests.
class MenuCallbackTarget : public MenuTarget {
public:
    using Perform = std::function<void(const std::string& action, MenuItem& sender)>;
    using Validate = std::function<bool(MenuItem& item)>;
    explicit MenuCallbackTarget(Perform perform = {}, Validate validate = {}, std::vector<std::string> actions = {})
        : m_perform(std::move(perform)), m_validate(std::move(validate)), m_actions(std::move(actions)) {}
    // With an empty action list every action is handled.
    bool respondsToAction(const std::string& action) const override;
    void performAction(const std::string& action, MenuItem& sender) override;
    bool validateMenuItem(MenuItem& item) override;

private:
    Perform m_perform;
    Validate m_validate;
    std::vector<std::string> m_actions;
};

// Items without a target send their action to the first target of this chain
// that responds to it (the focused view's controller, the window's controller,
// the application delegate...). The owner of the windows installs the provider.
class ResponderChain {
public:
    using Provider = std::function<std::vector<MenuTarget*>()>;
    static void setProvider(Provider provider);
    static std::vector<MenuTarget*> targets();
    static MenuTarget* targetForAction(const std::string& action);
};

class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    // Called before the menu is shown and before its key equivalents are
    // searched; the delegate may rebuild the items here.
    virtual void menuNeedsUpdate(Menu& menu) {}
};

// The thing that shows a menu on screen (the GTK bridge); lets the model cancel
// an open menu.
class MenuPresenter {
public:
    virtual ~MenuPresenter() = default;
    virtual void cancelTracking(Menu& menu, bool animated) = 0;
};

class MenuItem {
public:
    MenuItem();
    MenuItem(std::string title, std::string action = {}, std::string keyEquivalent = {});
    ~MenuItem();
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    static std::unique_ptr<MenuItem> separatorItem();

    // A process-unique number naming this item (GAction names are made from it).
    std::uint64_t identifier() const { return m_identifier; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    long tag() const { return m_tag; }
    void setTag(long tag) { m_tag = tag; }
    const std::string& action() const { return m_action; }
    void setAction(std::string action) { m_action = std::move(action); }
    MenuTarget* target() const { return m_target; }
    void setTarget(MenuTarget* target) { m_target = target; }

    // A key equivalent is one character (or a named key, see acceleratorName);
    // an upper-case letter implies Shift. The mask defaults to Command.
    const std::string& keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(std::string key) { m_keyEquivalent = std::move(key); }
    unsigned keyEquivalentModifierMask() const { return m_modifierMask; }
    void setKeyEquivalentModifierMask(unsigned mask) { m_modifierMask = mask; }

    ControlState state() const { return m_state; }
    void setState(ControlState state) { m_state = state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    bool isSeparatorItem() const { return m_separator; }

    // An object the item stands for, compared by identity; and/or a value.
    void* representedObject() const { return m_representedObject; }
    void setRepresentedObject(void* object) { m_representedObject = object; }
    const Value& representedValue() const { return m_representedValue; }
    void setRepresentedValue(Value value) { m_representedValue = std::move(value); }

    // Name of an image (an icon name or a resource name).
    const std::string& image() const { return m_image; }
    void setImage(std::string image) { m_image = std::move(image); }

    // An alternate is shown in place of the item before it while its modifiers
    // are held.
    bool isAlternate() const { return m_alternate; }
    void setAlternate(bool alternate) { m_alternate = alternate; }
    int indentationLevel() const { return m_indentationLevel; }
    void setIndentationLevel(int level) { m_indentationLevel = level < 0 ? 0 : (level > 15 ? 15 : level); }

    // The submenu is owned by the item.
    Menu* submenu() const { return m_submenu.get(); }
    bool hasSubmenu() const { return m_submenu != nullptr; }
    void setSubmenu(std::unique_ptr<Menu> submenu);
    std::unique_ptr<Menu> takeSubmenu();

    // The menu holding this item (null when the item is in none).
    Menu* menu() const { return m_menu; }

    // The target the action goes to: the item's own target when it responds to
    // the action, else the responder chain's; null when nobody handles it.
    MenuTarget* resolvedTarget() const;

    // Accelerator text for the key equivalent in GTK's syntax ("<Control>w",
    // "<Control><Shift>t", "<Alt>Left"); empty when there is none, and for
    // characters outside ASCII, whose key names only the toolkit knows (the
    // GTK bridge names those from acceleratorModifiers and the character).
    std::string acceleratorName() const;
    static std::string acceleratorModifiers(unsigned mask);
    // The one character of a key equivalent; 0 when it is not exactly one.
    static char32_t keyEquivalentCharacter(const std::string& key);
    // Normalises a key equivalent and mask: an upper-case letter becomes lower
    // case with Shift added; only the documented modifier bits remain.
    static void normalizeKeyEquivalent(std::string& key, unsigned& mask);
    static std::string acceleratorName(const std::string& key, unsigned mask);

private:
    friend class Menu;
    std::uint64_t m_identifier;
    std::string m_title;
    long m_tag = 0;
    std::string m_action;
    MenuTarget* m_target = nullptr;
    std::string m_keyEquivalent;
    unsigned m_modifierMask = EventModifierFlags::Command;
    ControlState m_state = ControlState::Off;
    bool m_enabled = true;
    bool m_hidden = false;
    bool m_separator = false;
    bool m_alternate = false;
    int m_indentationLevel = 0;
    void* m_representedObject = nullptr;
    Value m_representedValue;
    std::string m_image;
    std::unique_ptr<Menu> m_submenu;
    Menu* m_menu = nullptr;
};

class Menu {
public:
    explicit Menu(std::string title = {});
    virtual ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    std::uint64_t identifier() const { return m_identifier; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }

    // The menu whose item holds this one as its submenu.
    Menu* supermenu() const { return m_supermenu; }
    // The item in the supermenu that holds this menu.
    MenuItem* parentItem() const { return m_parentItem; }

    int numberOfItems() const { return int(m_items.size()); }
    MenuItem* itemAtIndex(int index) const;
    const std::vector<std::unique_ptr<MenuItem>>& items() const { return m_items; }
    // -1 when absent.
    int indexOfItem(const MenuItem* item) const;
    int indexOfItemWithTag(long tag) const;
    int indexOfItemWithTitle(const std::string& title) const;
    int indexOfItemWithSubmenu(const Menu* submenu) const;
    MenuItem* itemWithTag(long tag) const;
    MenuItem* itemWithTitle(const std::string& title) const;

    // Adding an item that already sits in a menu takes it from there.
    MenuItem& addItem(std::unique_ptr<MenuItem> item);
    MenuItem& addItem(std::string title, std::string action = {}, std::string keyEquivalent = {});
    MenuItem& insertItem(std::unique_ptr<MenuItem> item, int index);
    std::unique_ptr<MenuItem> removeItemAtIndex(int index);
    std::unique_ptr<MenuItem> removeItem(MenuItem* item);
    void removeAllItems();

    bool autoenablesItems() const { return m_autoenablesItems; }
    void setAutoenablesItems(bool on) { m_autoenablesItems = on; }
    MenuDelegate* delegate() const { return m_delegate; }
    void setDelegate(MenuDelegate* delegate) { m_delegate = delegate; }

    // Validation: asks the delegate to update, then validates every item (and,
    // with `includeSubmenus`, the submenus the same way).
    void update(bool includeSubmenus = false);
    // Decides one item's enabled state: with automatic enabling, an item with an
    // action is enabled when a target handles it and validates it; one without
    // action when it has a submenu; separators never. Answers the state.
    bool validateItem(MenuItem& item);

    // Validates the item and, when it is enabled, sends its action. Answers
    // whether the action was sent.
    bool performActionForItemAtIndex(int index);
    bool performActionForItem(MenuItem& item);
    // Searches this menu and its submenus (each updated first) for a visible item
    // with the key equivalent and sends its action when it validates. Answers
    // whether an item took the key.
    bool performKeyEquivalent(const std::string& key, unsigned modifierMask);
    // The visible item of this menu or its submenus that carries the key
    // equivalent, enabled or not (nullptr when none does).
    MenuItem* itemWithKeyEquivalent(const std::string& key, unsigned modifierMask);

    // Tracking: the presenter calls these when the menu opens and closes on
    // screen; they post the tracking notifications with this menu as object.
    void beginTracking();
    void endTracking();
    bool isTracking() const { return m_tracking; }
    void setPresenter(MenuPresenter* presenter) { m_presenter = presenter; }
    MenuPresenter* presenter() const { return m_presenter; }
    void cancelTracking();
    void cancelTrackingWithoutAnimation();

    // Whether `p` is a menu that exists now (notification objects are checked
    // with this before being used as menus).
    static bool isLiveMenu(const void* p);

private:
    friend class MenuItem;
    void adopt(MenuItem& item);
    std::uint64_t m_identifier;
    std::string m_title;
    std::vector<std::unique_ptr<MenuItem>> m_items;
    Menu* m_supermenu = nullptr;
    MenuItem* m_parentItem = nullptr;
    MenuDelegate* m_delegate = nullptr;
    MenuPresenter* m_presenter = nullptr;
    bool m_autoenablesItems = true;
    bool m_tracking = false;
};

} // namespace orvane
