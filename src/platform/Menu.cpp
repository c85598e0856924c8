/*
 * Implements a menu tree that is independent of how it is drawn: menus own items, items own
 * submenus, and plain back pointers lead upward. Each change to the tree must keep those back
 * pointers in step. An action travels from an item to its own target or, without one, to the first
 * willing target of the responder chain, after validation has allowed it. Key equivalents are
 * normalised to one form before they are compared or turned into accelerator names. Live menus are
 * recorded in a shared set, so that a bare pointer can be checked before use.
 */
#include "platform/Menu.h"

#include "platform/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unordered_set>
#include <utility>

namespace orvane {

namespace {

// Menus and items draw from the same counter, so an identifier is not shared between the two
// kinds. It starts at 1, and being atomic it stays unique across threads.
std::uint64_t nextIdentifier()
{
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

std::unordered_set<const Menu*>& liveMenus()
{
    static std::unordered_set<const Menu*> menus;
    return menus;
}

ResponderChain::Provider& responderProvider()
{
    static ResponderChain::Provider provider;
    return provider;
}

// Decodes the first UTF-8 character of s; answers 0 for an empty or bad string.
char32_t firstCodePoint(const std::string& s, std::size_t* length = nullptr)
{
    if (s.empty())
        return 0;
    auto b = static_cast<unsigned char>(s[0]);
    // The high bits of the first byte tell the length: 0xE2 >> 4 is 14, so three bytes. A
    // continuation byte in first place gives 0 and is refused.
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || int(s.size()) < n)
        return 0;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
    for (int i = 1; i < n; ++i) {
        auto cb = static_cast<unsigned char>(s[i]);
        if ((cb >> 6) != 2)
            return 0;
        // Each further byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (cb & 0x3f);
    }
    if (length)
        *length = std::size_t(n);
    return c;
}

// GDK key names of the characters and function keys a key equivalent may hold.
std::string keyName(char32_t c)
{
    switch (c) {
    case '\r': case '\n': case 0x03: return "Return";
    case 0x1b: return "Escape";
    case '\t': return "Tab";
    case 0x19: return "ISO_Left_Tab";
    case 0x08: case 0x7f: return "BackSpace";
    case ' ': return "space";
    case ',': return "comma";
    case '.': return "period";
    case '/': return "slash";
    case '\\': return "backslash";
    case ';': return "semicolon";
    case ':': return "colon";
    case '\'': return "apostrophe";
    case '"': return "quotedbl";
    case '`': return "grave";
    case '[': return "bracketleft";
    case ']': return "bracketright";
    case '{': return "braceleft";
    case '}': return "braceright";
    case '-': return "minus";
    case '=': return "equal";
    case '+': return "plus";
    case '_': return "underscore";
    case '?': return "question";
    case '!': return "exclam";
    case '<': return "less";
    case '>': return "greater";
    case '|': return "bar";
    case '~': return "asciitilde";
    case '@': return "at";
    case '#': return "numbersign";
    case '$': return "dollar";
    case '%': return "percent";
    case '^': return "asciicircum";
    case '&': return "ampersand";
    case '*': return "asterisk";
    case '(': return "parenleft";
    case ')': return "parenright";
    // The function-key range of key equivalents.
    case 0xF700: return "Up";
    case 0xF701: return "Down";
    case 0xF702: return "Left";
    case 0xF703: return "Right";
    case 0xF727: return "Insert";
    case 0xF728: return "Delete";
    case 0xF729: return "Home";
    case 0xF72A: return "Begin";
    case 0xF72B: return "End";
    case 0xF72C: return "Page_Up";
    case 0xF72D: return "Page_Down";
    default: break;
    }
    // 0xF704 becomes F1 and 0xF726 becomes F35.
    if (c >= 0xF704 && c <= 0xF726)
        return "F" + std::to_string(int(c - 0xF704 + 1));
    // Capitals are absent because normalizeKeyEquivalent has lowered them by now. Any other
    // character yields an empty name, which acceleratorName turns into no accelerator.
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return std::string(1, char(c));
    return {};
}

} // namespace

// MARK: MenuCallbackTarget

bool MenuCallbackTarget::respondsToAction(const std::string& action) const
{
    // An empty action list means that every action is accepted.
    return m_actions.empty() || std::find(m_actions.begin(), m_actions.end(), action) != m_actions.end();
}

void MenuCallbackTarget::performAction(const std::string& action, MenuItem& sender)
{
    if (m_perform)
        m_perform(action, sender);
}

bool MenuCallbackTarget::validateMenuItem(MenuItem& item)
{
    return m_validate ? m_validate(item) : true;
}

// MARK: ResponderChain

void ResponderChain::setProvider(Provider provider) { responderProvider() = std::move(provider); }

std::vector<MenuTarget*> ResponderChain::targets()
{
    auto& p = responderProvider();
    return p ? p() : std::vector<MenuTarget*>{};
}

// The order of the provider's list decides: the first target that responds wins, and null entries
// are passed over.
MenuTarget* ResponderChain::targetForAction(const std::string& action)
{
    if (action.empty())
        return nullptr;
    for (MenuTarget* t : targets())
        if (t && t->respondsToAction(action))
            return t;
    return nullptr;
}

// MARK: MenuItem

MenuItem::MenuItem() : m_identifier(nextIdentifier()) {}

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : m_identifier(nextIdentifier()), m_title(std::move(title)), m_action(std::move(action)),
      m_keyEquivalent(std::move(keyEquivalent))
{
}

MenuItem::~MenuItem() = default;

std::unique_ptr<MenuItem> MenuItem::separatorItem()
{
    auto item = std::make_unique<MenuItem>();
    item->m_separator = true;
    item->m_enabled = false;
    item->m_modifierMask = 0;
    return item;
}

void MenuItem::setSubmenu(std::unique_ptr<Menu> submenu)
{
    // The outgoing submenu is detached first, so it no longer points here when the assignment
    // destroys it.
    if (m_submenu) {
        m_submenu->m_supermenu = nullptr;
        m_submenu->m_parentItem = nullptr;
    }
    m_submenu = std::move(submenu);
    if (m_submenu) {
        // Null while this item is in no menu; Menu::adopt fills it in when the item is inserted.
        m_submenu->m_supermenu = m_menu;
        m_submenu->m_parentItem = this;
    }
}

std::unique_ptr<Menu> MenuItem::takeSubmenu()
{
    if (m_submenu) {
        m_submenu->m_supermenu = nullptr;
        m_submenu->m_parentItem = nullptr;
    }
    // A member is not moved implicitly on return. The move leaves m_submenu null, and the caller
    // owns the menu.
    return std::move(m_submenu);
}

MenuTarget* MenuItem::resolvedTarget() const
{
    if (m_action.empty())
        return nullptr;
    // An explicit target is final: if it does not respond, the responder chain is not asked.
    if (m_target)
        return m_target->respondsToAction(m_action) ? m_target : nullptr;
    return ResponderChain::targetForAction(m_action);
}

// Brings a key and its modifiers to one form, in place, so that equal shortcuts compare equal. "S"
// without modifiers becomes "s" with Shift, the same as "s" given with Shift.
void MenuItem::normalizeKeyEquivalent(std::string& key, unsigned& mask)
{
    mask &= EventModifierFlags::DeviceIndependentMask;
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
        key[0] = char(key[0] - 'A' + 'a');
        mask |= EventModifierFlags::Shift;
    }
}

std::string MenuItem::acceleratorModifiers(unsigned mask)
{
    std::string out;
    if (mask & EventModifierFlags::Command)
        out += "<Control>";
    if (mask & EventModifierFlags::Shift)
        out += "<Shift>";
    if (mask & EventModifierFlags::Option)
        out += "<Alt>";
    if (mask & EventModifierFlags::Control)
        out += "<Super>";
    return out;
}

char32_t MenuItem::keyEquivalentCharacter(const std::string& key)
{
    std::size_t length = 0;
    char32_t c = firstCodePoint(key, &length);
    // The whole string must be one character: "ab" decodes to "a" with length 1, not 2, and so
    // gives 0.
    return (c != 0 && length == key.size()) ? c : 0;
}

// Works on copies, so the item keeps the key as it was set. "T" with mask 0 gives "<Shift>t"; a
// key without a known name gives an empty string rather than bare modifiers.
std::string MenuItem::acceleratorName(const std::string& keyIn, unsigned maskIn)
{
    std::string key = keyIn;
    unsigned mask = maskIn;
    normalizeKeyEquivalent(key, mask);
    char32_t c = keyEquivalentCharacter(key);
    std::string name = c ? keyName(c) : std::string();
    if (name.empty())
        return {};
    return acceleratorModifiers(mask) + name;
}

std::string MenuItem::acceleratorName() const
{
    if (m_separator || m_keyEquivalent.empty())
        return {};
    return acceleratorName(m_keyEquivalent, m_modifierMask);
}

// MARK: Menu

Menu::Menu(std::string title) : m_identifier(nextIdentifier()), m_title(std::move(title))
{
    liveMenus().insert(this);
}

Menu::~Menu()
{
    // A menu that goes while open must not stay in anyone's list of open menus.
    if (m_tracking)
        endTracking();
    liveMenus().erase(this);
    // The items are destroyed after this body, so they must not still point at a menu that is
    // going.
    for (auto& item : m_items)
        item->m_menu = nullptr;
}

// Only compares the address and does not read through it, so the pointer may belong to a menu
// already destroyed.
bool Menu::isLiveMenu(const void* p)
{
    return p && liveMenus().count(static_cast<const Menu*>(p)) > 0;
}

// Answers null outside the range, which lets the -1 of a failed index lookup pass straight through
// in itemWithTag and itemWithTitle.
MenuItem* Menu::itemAtIndex(int index) const
{
    if (index < 0 || index >= numberOfItems())
        return nullptr;
    return m_items[std::size_t(index)].get();
}

int Menu::indexOfItem(const MenuItem* item) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item)
            return int(i);
    return -1;
}

int Menu::indexOfItemWithTag(long tag) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->tag() == tag)
            return int(i);
    return -1;
}

int Menu::indexOfItemWithTitle(const std::string& title) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->title() == title)
            return int(i);
    return -1;
}

int Menu::indexOfItemWithSubmenu(const Menu* submenu) const
{
    // The null test matters: items without a submenu would otherwise match a null argument.
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (submenu && m_items[i]->submenu() == submenu)
            return int(i);
    return -1;
}

MenuItem* Menu::itemWithTag(long tag) const { return itemAtIndex(indexOfItemWithTag(tag)); }
MenuItem* Menu::itemWithTitle(const std::string& title) const { return itemAtIndex(indexOfItemWithTitle(title)); }

// Sets both upward links, because a submenu may have been attached before its item had a menu.
void Menu::adopt(MenuItem& item)
{
    item.m_menu = this;
    if (item.m_submenu)
        item.m_submenu->m_supermenu = this;
}

MenuItem& Menu::addItem(std::unique_ptr<MenuItem> item)
{
    return insertItem(std::move(item), numberOfItems());
}

MenuItem& Menu::addItem(std::string title, std::string action, std::string keyEquivalent)
{
    return addItem(std::make_unique<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent)));
}

MenuItem& Menu::insertItem(std::unique_ptr<MenuItem> item, int index)
{
    // Taken before the move empties the pointer; the item must not be null.
    MenuItem& ref = *item;
    // An index out of range goes to the nearer end: 9 in a menu of three items appends at 3.
    index = std::clamp(index, 0, numberOfItems());
    m_items.insert(m_items.begin() + index, std::move(item));
    adopt(ref);
    return ref;
}

std::unique_ptr<MenuItem> Menu::removeItemAtIndex(int index)
{
    if (index < 0 || index >= numberOfItems())
        return nullptr;
    // Moved out before the erase, which then removes an empty slot instead of destroying the item.
    // The caller becomes the owner.
    auto item = std::move(m_items[std::size_t(index)]);
    m_items.erase(m_items.begin() + index);
    item->m_menu = nullptr;
    if (item->m_submenu)
        item->m_submenu->m_supermenu = nullptr;
    return item;
}

std::unique_ptr<MenuItem> Menu::removeItem(MenuItem* item)
{
    return removeItemAtIndex(indexOfItem(item));
}

void Menu::removeAllItems()
{
    // Going from the end shifts no remaining items. Each returned pointer is dropped at once,
    // which destroys the item.
    while (!m_items.empty())
        removeItemAtIndex(numberOfItems() - 1);
}

// Decides whether an item is enabled and stores the answer in it. With automatic enabling off, the
// state set by hand stands. Otherwise an item without an action needs a submenu, and one with an
// action needs a target that responds and approves.
bool Menu::validateItem(MenuItem& item)
{
    if (item.isSeparatorItem()) {
        item.m_enabled = false;
        return false;
    }
    if (!m_autoenablesItems)
        return item.isEnabled();
    bool enabled;
    if (item.action().empty()) {
        enabled = item.hasSubmenu();
    } else {
        MenuTarget* target = item.resolvedTarget();
        enabled = target && target->validateMenuItem(item);
    }
    item.m_enabled = enabled;
    return enabled;
}

void Menu::update(bool includeSubmenus)
{
    // The delegate may rebuild the menu, so it runs before the items are counted.
    if (m_delegate)
        m_delegate->menuNeedsUpdate(*this);
    // Validation may change titles but must not add or remove items; still, walk
    // by index so that a target that does cannot make us touch freed memory.
    for (int i = 0; i < numberOfItems(); ++i) {
        MenuItem* item = itemAtIndex(i);
        validateItem(*item);
        if (includeSubmenus && item->submenu())
            item->submenu()->update(true);
    }
}

bool Menu::performActionForItemAtIndex(int index)
{
    MenuItem* item = itemAtIndex(index);
    return item && performActionForItem(*item);
}

bool Menu::performActionForItem(MenuItem& item)
{
    // An item of another menu is passed to that menu, whose settings and notification apply. An
    // item in no menu is handled here.
    if (item.menu() != this && item.menu())
        return item.menu()->performActionForItem(item);
    // Validated again at this moment, as the state may have changed since the menu was last
    // updated.
    if (!validateItem(item))
        return false;
    MenuTarget* target = item.resolvedTarget();
    // Still needed after validation: with automatic enabling off, an item can be enabled without
    // any target.
    if (!target)
        return false;
    // The action may remove the item or the menu: copy what it needs first.
    std::string action = item.action();
    Dictionary info;
    info["action"] = Value(action);
    info["title"] = Value(item.title());
    info["tag"] = Value(item.tag());
    // Posted before the action runs, with this menu as the sender.
    NotificationCenter::defaultCenter().post(NSMenuWillSendActionNotification, this, Value(std::move(info)));
    target->performAction(action, item);
    return true;
}

// Searches depth first, in item order, and runs the first match that can be performed. The
// delegate gets to fill each menu before it is searched, so items built on demand are found too. A
// hidden item is skipped together with its submenu.
bool Menu::performKeyEquivalent(const std::string& keyIn, unsigned modifierMaskIn)
{
    std::string key = keyIn;
    unsigned mask = modifierMaskIn;
    MenuItem::normalizeKeyEquivalent(key, mask);
    if (key.empty())
        return false;
    if (m_delegate)
        m_delegate->menuNeedsUpdate(*this);
    for (int i = 0; i < numberOfItems(); ++i) {
        MenuItem* item = itemAtIndex(i);
        if (item->isHidden() || item->isSeparatorItem())
            continue;
        if (!item->keyEquivalent().empty()) {
            std::string itemKey = item->keyEquivalent();
            unsigned itemMask = item->keyEquivalentModifierMask();
            MenuItem::normalizeKeyEquivalent(itemKey, itemMask);
            // A match that is disabled or has no target does not end the search; a later item with
            // the same shortcut may still run.
            if (itemKey == key && itemMask == mask && performActionForItem(*item))
                return true;
        }
        if (Menu* sub = item->submenu())
            if (sub->performKeyEquivalent(key, mask))
                return true;
    }
    return false;
}

// Same order and comparison as performKeyEquivalent, but without side effects: no delegate call,
// no validation, no action. It can therefore return a disabled item.
MenuItem* Menu::itemWithKeyEquivalent(const std::string& keyIn, unsigned modifierMaskIn)
{
    std::string key = keyIn;
    unsigned mask = modifierMaskIn;
    MenuItem::normalizeKeyEquivalent(key, mask);
    if (key.empty())
        return nullptr;
    for (int i = 0; i < numberOfItems(); ++i) {
        MenuItem* item = itemAtIndex(i);
        if (item->isHidden() || item->isSeparatorItem())
            continue;
        if (!item->keyEquivalent().empty()) {
            std::string itemKey = item->keyEquivalent();
            unsigned itemMask = item->keyEquivalentModifierMask();
            MenuItem::normalizeKeyEquivalent(itemKey, itemMask);
            if (itemKey == key && itemMask == mask)
                return item;
        }
        if (Menu* sub = item->submenu())
            if (MenuItem* found = sub->itemWithKeyEquivalent(key, mask))
                return found;
    }
    return nullptr;
}

void Menu::beginTracking()
{
    // Set before the notification, so observers already see the menu as open. endTracking likewise
    // clears it first.
    m_tracking = true;
    NotificationCenter::defaultCenter().post(NSMenuDidBeginTrackingNotification, this);
}

void Menu::endTracking()
{
    m_tracking = false;
    NotificationCenter::defaultCenter().post(NSMenuDidEndTrackingNotification, this);
}

// Only asks the presenter to close the menu, and does nothing without one. The tracking flag is
// left alone here; endTracking is what clears it.
void Menu::cancelTracking()
{
    if (m_presenter)
        m_presenter->cancelTracking(*this, true);
}

void Menu::cancelTrackingWithoutAnimation()
{
    if (m_presenter)
        m_presenter->cancelTracking(*this, false);
}

} // namespace orvane
