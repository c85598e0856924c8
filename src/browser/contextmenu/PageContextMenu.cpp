/*
 * Turns a plain snapshot of a context click into a finished menu. contextMenu() runs the path: the
 * mail addresses in the link are counted, the flags and that count choose a kind, a full template
 * of that kind is built and copied, and the copy is then cut down and filled in to match the
 * snapshot. Tags on the items tell which ones a step may remove or extend, and action strings tie
 * an item to its handler. Separators are tidied after the insertions and removals, and the
 * suppression of actions follows, so that it reaches added items too.
 */
#include "browser/contextmenu/PageContextMenu.h"

#include "browser/core/LinkPolicy.h"
#include "platform/Localization.h"
#include "web/core/QVContextMenuInfo.h"

#include <algorithm>
#include <fstream>
#include <map>

#include <glib.h>
#include <glib/gi18n.h>
#include <nlohmann/json.hpp>
#include <functional>

namespace orvane {

namespace T = PageContextMenuTag;

namespace {

constexpr unsigned kCmd = EventModifierFlags::Command;
constexpr unsigned kShift = EventModifierFlags::Shift;

// Replaces the first "%@" of the localized text. The argument is not scanned again, so a name that
// itself holds "%@" comes out as written, and a translation without the placeholder is returned
// unchanged.
std::string format1(const std::string& key, const std::string& arg)
{
    std::string f = localizedString(key);
    auto at = f.find("%@");
    if (at == std::string::npos)
        return f;
    return f.substr(0, at) + arg + f.substr(at + 2);
}

// Base items start with an empty modifier mask. The alternates made later differ from them by that
// mask alone, and the action handler reads it back to tell them apart.
MenuItem& add(Menu& menu, const std::string& titleKey, const std::string& action, MenuTarget* target, long tag = 0)
{
    MenuItem& item = menu.addItem(localizedString(titleKey), action);
    item.setKeyEquivalentModifierMask(0);
    item.setTarget(target);
    item.setTag(tag);
    return item;
}

// A separator can carry the tag of the group it belongs to, so that it disappears together with
// that group.
void separator(Menu& menu, long tag = 0)
{
    menu.addItem(MenuItem::separatorItem()).setTag(tag);
}

// The two open items and the separator below them share one tag, so a link the page may not open
// elsewhere loses all three in one removal and the menu then starts at the download item.
void addLinkItems(Menu& m, MenuTarget* t)
{
    add(m, "Open Link in New Tab", "openLinkInNewTab:", t, T::kOpenableLink);
    add(m, "Open Link in New Window", "openLinkInNewWindow:", t, T::kOpenableLink);
    separator(m, T::kOpenableLink);
    add(m, "Download Linked File As…", "saveLinkAs:", t);
    add(m, "Copy Link", "copyLinkLocation:", t);
    add(m, "Mail Link…", "sendURLFromLink:", t);
}

// The copy item has to stay first: contextMenu() inserts the address-book items from index 1 on,
// which puts them between it and the separator.
void addMailItems(Menu& m, MenuTarget* t)
{
    add(m, "Copy Email Address", "copyAddressToClipboard:", t);
    separator(m);
    add(m, "Copy Link", "copyLinkLocation:", t);
}

void addImageItems(Menu& m, MenuTarget* t)
{
    add(m, "Open Image", "viewOnlyThisImage:", t, T::kImageAlternates);
    add(m, "Save Image As…", "saveImageAs:", t);
    add(m, "Copy Image", "copyImage:", t);
    add(m, "Copy Image Address", "copyImageLocation:", t);
}

void addCopy(Menu& m, MenuTarget* t)
{
    separator(m, T::kCopyable);
    add(m, "Copy", "copy:", t, T::kCopyable);
}

// Visits a parent before the items of its submenu. The callbacks here change items but do not add
// or remove any while the list is being walked.
void forEachItem(Menu& menu, const std::function<void(MenuItem&)>& fn)
{
    for (const auto& item : menu.items()) {
        fn(*item);
        if (item->submenu())
            forEachItem(*item->submenu(), fn);
    }
}

// Finds the first match in the order of forEachItem(), submenus included. Alternates are passed
// over because they repeat the action of their base item. The walk has no early exit, so the test
// of "found" is what keeps a later match from replacing the first.
MenuItem* itemWithAction(Menu& menu, const std::string& action)
{
    MenuItem* found = nullptr;
    forEachItem(menu, [&](MenuItem& item) {
        if (!found && item.action() == action && !item.isAlternate())
            found = &item;
    });
    return found;
}

// Copies property by property and goes down into submenus. A property added to MenuItem has to be
// added here as well, or it is lost between the template and the menu that is shown. The target is
// a plain pointer, so the copy points to the same handler.
std::unique_ptr<MenuItem> copyItem(const MenuItem& from)
{
    std::unique_ptr<MenuItem> item = from.isSeparatorItem() ? MenuItem::separatorItem() : std::make_unique<MenuItem>(from.title(), from.action(), from.keyEquivalent());
    item->setTag(from.tag());
    item->setTarget(from.target());
    item->setKeyEquivalentModifierMask(from.keyEquivalentModifierMask());
    item->setState(from.state());
    item->setEnabled(from.isEnabled());
    item->setHidden(from.isHidden());
    item->setAlternate(from.isAlternate());
    item->setRepresentedValue(from.representedValue());
    item->setRepresentedObject(from.representedObject());
    if (from.submenu()) {
        auto sub = std::make_unique<Menu>(from.submenu()->title());
        sub->setAutoenablesItems(from.submenu()->autoenablesItems());
        for (const auto& child : from.submenu()->items())
            sub->addItem(copyItem(*child));
        item->setSubmenu(std::move(sub));
    }
    return item;
}

// The autoenable flag of the top menu is not carried over; contextMenu() sets it once the copy is
// finished.
std::unique_ptr<Menu> copyMenu(const Menu& from)
{
    auto menu = std::make_unique<Menu>(from.title());
    for (const auto& item : from.items())
        menu->addItem(copyItem(*item));
    return menu;
}

// Gives matching items the value, whether true or false, and leaves the others as they were.
void setEnabledWhere(Menu& menu, const std::function<bool(const MenuItem&)>& match, bool enabled)
{
    forEachItem(menu, [&](MenuItem& item) {
        if (match(item))
            item.setEnabled(enabled);
    });
}

// The spelling block at the place of the item tagged 103; false without a misspelled word.
bool prepareSpellingSuggestionMenu(Menu& menu, long tag, const PageContextMenuState& s, MenuTarget* t)
{
    // No value and an empty list mean different things: the first ends here, the second is a
    // misspelled word without guesses and gets the disabled line below.
    if (!s.spellingGuesses)
        return false;
    int index = menu.indexOfItemWithTag(tag);
    if (index < 0)
        return false;
    // Each insertion goes in front of the tagged separator and moves it down by one, so the block
    // keeps its order. With the separator at 0 and two guesses, the guesses land at 0 and 1, a new
    // separator at 2, the ignore and learn items at 3 and 4, and the tagged separator ends at 5,
    // above Cut.
    auto insert = [&](std::unique_ptr<MenuItem> item) { menu.insertItem(std::move(item), index++); };
    auto make = [&](const std::string& title, const std::string& action) {
        auto item = std::make_unique<MenuItem>(title, action);
        item->setKeyEquivalentModifierMask(0);
        item->setTarget(t);
        return item;
    };
    std::size_t count = std::min<std::size_t>(s.spellingGuesses->size(), PageContextMenu::kMaxSpellingGuesses);
    // The title is the guess itself, since the handler of "replaceWord:" takes the replacement
    // from the title of the chosen item.
    for (std::size_t i = 0; i < count; ++i)
        insert(make((*s.spellingGuesses)[i], "replaceWord:"));
    if (count == 0) {
        auto none = make(localizedString("No Guesses Found"), {});
        none->setEnabled(false);
        insert(std::move(none));
    }
    insert(MenuItem::separatorItem());
    insert(make(localizedString("IgnoreSpelling"), "ignoreWord:"));
    insert(make(localizedString("LearnSpelling"), "learnWord:"));
    return true;
}

// The check mark is more than display: the handler of the toggle reads it and sets the opposite.
// With spelling off the language submenu is left out.
void addSpellingControlsToMenu(Menu& menu, const PageContextMenuState& s, MenuTarget* t)
{
    separator(menu);
    MenuItem& toggle = add(menu, "CheckSpellingWhileTyping", "toggleSpellingEnabled:", t);
    toggle.setState(s.spellingEnabled ? ControlState::On : ControlState::Off);
    if (!s.spellingEnabled)
        return;
    MenuItem& languages = menu.addItem(localizedString("SpellingLanguage"));
    auto sub = std::make_unique<Menu>(localizedString("SpellingLanguage"));
    sub->setAutoenablesItems(false);
    // Held back during the loop so that it ends up last, below its own separator, wherever it
    // stands in the list.
    std::optional<std::pair<std::string, std::string>> multilingual;
    auto addLanguage = [&](const std::pair<std::string, std::string>& lang) {
        // A language without a title shows its identifier. The represented value holds the
        // identifier in both cases, because that is what the handler passes on.
        MenuItem& item = sub->addItem(lang.second.empty() ? lang.first : lang.second, "setSpellingLanguage:");
        item.setKeyEquivalentModifierMask(0);
        item.setTarget(t);
        item.setRepresentedValue(Value(lang.first));
        item.setState(lang.first == s.spellingLanguage ? ControlState::On : ControlState::Off);
    };
    for (const auto& lang : s.spellingLanguages) {
        if (lang.first == "Multilingual") {
            multilingual = lang;
            continue;
        }
        addLanguage(lang);
    }
    if (multilingual) {
        sub->addItem(MenuItem::separatorItem());
        addLanguage(*multilingual);
    }
    languages.setSubmenu(std::move(sub));
}

} // namespace

namespace {

// alpha_2 code to name, from one of the system's ISO code lists (empty when missing).
std::map<std::string, std::string> isoNames(const char* file, const char* list)
{
    std::map<std::string, std::string> out;
    std::ifstream in(std::string("/usr/share/iso-codes/json/") + file);
    if (!in)
        return out;
    // The last argument turns exceptions off. Text that does not parse gives a discarded value,
    // which is not an object, so the next test returns the empty map.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (!doc.is_object() || !doc.contains(list) || !doc[list].is_array())
        return out;
    for (const auto& entry : doc[list]) {
        // Entries without a two-letter code are skipped, so a language known only by a
        // three-letter code is not found later and keeps its identifier as its name.
        if (!entry.is_object() || !entry.contains("alpha_2") || !entry.contains("name"))
            continue;
        if (entry["alpha_2"].is_string() && entry["name"].is_string())
            out[entry["alpha_2"].get<std::string>()] = entry["name"].get<std::string>();
    }
    return out;
}

} // namespace

std::string PageContextMenu::languageDisplayName(const std::string& identifier)
{
    // Both lists are read at the first call and kept for the life of the process; a list that
    // could not be read then stays empty.
    static const std::map<std::string, std::string> languages = isoNames("iso_639-2.json", "639-2");
    static const std::map<std::string, std::string> countries = isoNames("iso_3166-1.json", "3166-1");
    auto sep = identifier.find_first_of("_-");
    // Without a separator the position is npos and the whole identifier is the language. "en_US"
    // splits at 2 into "en" and "US".
    std::string language = identifier.substr(0, sep);
    auto l = languages.find(language);
    if (l == languages.end())
        return identifier;
    // g_dgettext() hands back the English name when the domain has no translation.
    std::string name = g_dgettext("iso_639-2", l->second.c_str());
    if (sep == std::string::npos)
        return name;
    // Everything after the first separator counts as the region. A region the list lacks is shown
    // as written, so "en_XX" becomes "English (XX)".
    std::string region = identifier.substr(sep + 1);
    auto c = countries.find(region);
    std::string where = c != countries.end() ? std::string(g_dgettext("iso_3166-1", c->second.c_str())) : region;
    return name + " (" + where + ")";
}

// The prefix test is case-sensitive. "mailto:a,b?subject=Hi" gives "a" and "b".
std::optional<std::vector<std::string>> PageContextMenu::mailAddresses(const std::optional<std::string>& linkURL)
{
    if (!linkURL || linkURL->compare(0, 7, "mailto:") != 0)
        return std::nullopt;
    std::string rest = linkURL->substr(7);
    if (auto q = rest.find('?'); q != std::string::npos)
        rest.resize(q);
    std::vector<std::string> out;
    std::size_t start = 0;
    // The piece is stored before the end is tested, so the result has at least one entry: a bare
    // "mailto:" gives one empty string and still counts as a mail link. "a,,b" gives three
    // entries, the middle one empty.
    while (true) {
        auto comma = rest.find(',', start);
        out.push_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// Runs after the split at commas, so an escaped comma (%2C) stays inside its address. "a%2Bb"
// becomes "a+b". A malformed escape, an empty result or bytes that are not UTF-8 give back the
// address as it came.
std::string PageContextMenu::decodedMailAddress(const std::string& address)
{
    char* decoded = g_uri_unescape_string(address.c_str(), nullptr);
    std::string out = decoded && *decoded && g_utf8_validate(decoded, -1, nullptr) ? decoded : address;
    g_free(decoded);
    return out;
}

std::unique_ptr<MenuItem> PageContextMenu::addressBookItem(const std::string& raw, const PageContextMenuState& s,
                                                           MenuTarget* target)
{
    if (raw.empty())
        return nullptr;
    const std::string address = decodedMailAddress(raw);
    // The lookup may be unset, which counts as no card. It gets the decoded address, the same one
    // that becomes the represented value. A card with an empty name still has a value and so gets
    // the "Open" title.
    std::optional<std::string> name = s.addressBookName ? s.addressBookName(address) : std::nullopt;
    auto item = std::make_unique<MenuItem>(name ? format1("Open %@ in Address Book", *name)
                                                : format1("Add %@ to Address Book", address),
                                           "addToAddressBook:");
    item->setKeyEquivalentModifierMask(0);
    item->setTarget(target);
    item->setEnabled(true);
    item->setRepresentedValue(Value(address));
    return item;
}

// The order of the tests is the precedence: link, editable text, image, page. A link inside
// editable text therefore gets a link menu, and an image that is also a link gets a combined one.
// The address count matters for links alone.
PageContextMenuKind PageContextMenu::chooseMenu(std::uint32_t f, std::size_t n)
{
    if (f & QVContextMenuInfo::kLink) {
        if (f & QVContextMenuInfo::kImage)
            return n > 0 ? PageContextMenuKind::ImageMailToLink : PageContextMenuKind::ImageLink;
        return n > 0 ? PageContextMenuKind::MailToLink : PageContextMenuKind::Link;
    }
    if (f & (QVContextMenuInfo::kEditable | QVContextMenuInfo::kEditableOther))
        return PageContextMenuKind::Input;
    if (f & QVContextMenuInfo::kImage)
        return PageContextMenuKind::Image;
    // No flags at all counts as a click on the page, while flags with none of the tested bits fall
    // through to no menu.
    if (f == 0 || (f & QVContextMenuInfo::kPage))
        return PageContextMenuKind::Page;
    return PageContextMenuKind::None;
}

// Holds each item its kind can ever need from the start, apart from those that depend on the
// click; contextMenu() takes away what does not apply.
std::unique_ptr<Menu> PageContextMenu::templateMenu(PageContextMenuKind kind, MenuTarget* t)
{
    auto menu = std::make_unique<Menu>("PageContextMenu");
    Menu& m = *menu;
    switch (kind) {
    case PageContextMenuKind::None:
        return nullptr;
    case PageContextMenuKind::Page: {
        add(m, "Back", "back:", t, T::kWithoutSelection);
        add(m, "Forward", "forward:", t, T::kWithoutSelection);
        add(m, "Reload Page", "reload:", t, T::kWithoutSelection);
        addCopy(m, t);
        separator(m);
        add(m, "Add Bookmark…", "addBookmark:", t);
        add(m, "Save Page As…", "savePageAs:", t);
        add(m, "View Source", "viewSource:", t, T::kForceAlternate);
        // The tag sits on the parent item, so removing that one item takes the whole submenu with
        // it.
        MenuItem& frame = m.addItem(localizedString("Frame"));
        frame.setTag(T::kFrameItems);
        auto sub = std::make_unique<Menu>(localizedString("Frame"));
        add(*sub, "Show Only This Frame", "frameToThisWindow:", t);
        add(*sub, "Open Frame in New Tab", "frameToNewTab:", t);
        add(*sub, "Open Frame in New Window", "frameToNewWindow:", t);
        add(*sub, "Save Frame As…", "saveFrameAs:", t);
        frame.setSubmenu(std::move(sub));
        insertForceAlternates(m);
        break;
    }
    case PageContextMenuKind::Image:
        addImageItems(m, t);
        addCopy(m, t);
        break;
    case PageContextMenuKind::Input:
        // Marks the place for the spelling suggestions, and divides them from Cut when there are
        // some.
        separator(m, T::kSpelling);
        add(m, "Cut", "cut:", t, T::kCopyable);
        add(m, "Copy", "copy:", t, T::kCopyable);
        add(m, "Paste", "paste:", t);
        break;
    case PageContextMenuKind::Link:
        addLinkItems(m, t);
        addCopy(m, t);
        break;
    case PageContextMenuKind::MailToLink:
        addMailItems(m, t);
        addCopy(m, t);
        break;
    case PageContextMenuKind::ImageLink:
        addLinkItems(m, t);
        separator(m);
        addImageItems(m, t);
        addCopy(m, t);
        break;
    case PageContextMenuKind::ImageMailToLink:
        addMailItems(m, t);
        separator(m);
        addImageItems(m, t);
        addCopy(m, t);
        break;
    }
    return menu;
}

// The alternate shares the action and target of its base and differs by Shift in the mask, which
// the handler of "viewSource:" passes on.
void PageContextMenu::insertForceAlternates(Menu& menu)
{
    for (int i = 0; i < menu.numberOfItems(); ++i) {
        MenuItem* item = menu.itemAtIndex(i);
        if (item->tag() != T::kForceAlternate || item->isAlternate())
            continue;
        auto alt = std::make_unique<MenuItem>(format1("Force Format", item->title()), item->action());
        alt->setTarget(item->target());
        alt->setKeyEquivalentModifierMask(item->keyEquivalentModifierMask() | kShift);
        alt->setAlternate(true);
        menu.insertItem(std::move(alt), i + 1);
        // Steps over the alternate just inserted.
        ++i;
    }
}

void PageContextMenu::removeItemsWithTag(Menu& menu, long tag)
{
    while (MenuItem* item = menu.itemWithTag(tag))
        menu.removeItem(item);
}

// For example separator, Copy, separator, separator, Paste, separator becomes Copy, separator,
// Paste.
void PageContextMenu::tidySeparators(Menu& menu)
{
    bool lastWasSeparator = true; // at the start
    for (int i = 0; i < menu.numberOfItems();) {
        MenuItem* item = menu.itemAtIndex(i);
        // The index stays put after a removal, because the next item has moved into its place.
        if (item->isSeparatorItem() && lastWasSeparator) {
            menu.removeItemAtIndex(i);
            continue;
        }
        // Alternates and hidden items are not seen as items of their own, so a separator, a hidden
        // item and another separator count as two separators in a row.
        if (!item->isAlternate() && !item->isHidden())
            lastWasSeparator = item->isSeparatorItem();
        ++i;
    }
    while (menu.numberOfItems() > 0 && menu.itemAtIndex(menu.numberOfItems() - 1)->isSeparatorItem())
        menu.removeItemAtIndex(menu.numberOfItems() - 1);
}

std::unique_ptr<Menu> PageContextMenu::contextMenu(const PageContextMenuState& s, MenuTarget* target)
{
    const std::uint32_t f = s.flags;
    // Addresses are looked for only when the click was on a link. Their number, empty ones
    // included, is what makes chooseMenu() pick a mail menu.
    auto addresses = (f & QVContextMenuInfo::kLink) ? mailAddresses(s.linkURL) : std::nullopt;
    const std::size_t n = addresses ? addresses->size() : 0;
    const PageContextMenuKind kind = chooseMenu(f, n);
    auto tmpl = templateMenu(kind, target);
    if (!tmpl)
        return nullptr;
    if (kind == PageContextMenuKind::Page) {
        // The template's own Back, Forward and Copy items follow the page.
        if (MenuItem* back = itemWithAction(*tmpl, "back:"))
            back->setEnabled(s.canGoBack);
        if (MenuItem* forward = itemWithAction(*tmpl, "forward:"))
            forward->setEnabled(s.canGoForward);
        if (MenuItem* copy = itemWithAction(*tmpl, "copy:"))
            copy->setEnabled(s.canCopy);
    }
    std::unique_ptr<Menu> menu = copyMenu(*tmpl);
    Menu& m = *menu;

    // 1. Links the page may not open elsewhere lose their open items.
    if ((f & QVContextMenuInfo::kLink) && !IsLinkOpenableFromPage(s.linkURL.value_or(""), s.pageURL))
        removeItemsWithTag(m, T::kOpenableLink);
    // 2. Saving and the source follow the window's commands.
    if (!s.validatesSavePage || !s.canSaveDocuments)
        setEnabledWhere(m, [](const MenuItem& i) { return i.action() == "savePageAs:" || i.action() == "saveFrameAs:"; }, false);
    if (!s.validatesViewSource)
        setEnabledWhere(m, [](const MenuItem& i) { return i.action() == "viewPageSource:" || i.action() == "viewSource:"; }, false);
    // 3. Bookmarking.
    setEnabledWhere(m, [](const MenuItem& i) { return i.action() == "addBookmark:"; }, s.bookmarkable);
    // 4. Spelling.
    if (kind == PageContextMenuKind::Input) {
        // On success the tagged separator must stay, as it closes the block; without suggestions
        // it has no use and goes.
        if (!prepareSpellingSuggestionMenu(m, T::kSpelling, s, target))
            removeItemsWithTag(m, T::kSpelling);
        addSpellingControlsToMenu(m, s, target);
    } else {
        removeItemsWithTag(m, T::kSpelling);
    }
    // 5. Nothing to copy.
    if (!s.canCopy)
        removeItemsWithTag(m, T::kCopyable);
    // 6. The two variants.
    removeItemsWithTag(m, (f & QVContextMenuInfo::kAlternateItems) ? T::kWithoutSelection : T::kSelectionOnly);
    // Frame items only inside a frame.
    if (!s.documentURL || s.documentURL->empty() || *s.documentURL == s.pageURL)
        removeItemsWithTag(m, T::kFrameItems);
    // 7. Mail addresses: an address-book item for each, from index 1 on; more
    // than one retitles the copy item.
    int at = 1;
    // An empty address gives no item and does not advance the index, so the items stay in the
    // order of the link without gaps. The minimum keeps the index within the menu.
    for (const std::string& address : addresses ? *addresses : std::vector<std::string>{})
        if (auto item = addressBookItem(address, s, target))
            m.insertItem(std::move(item), std::min(at++, m.numberOfItems()));
    if (n > 1)
        if (MenuItem* copy = itemWithAction(m, "copyAddressToClipboard:"))
            copy->setTitle(localizedString("Copy Addresses"));
    // 8. Images get their open-elsewhere alternates.
    if (f & QVContextMenuInfo::kImage) {
        // The preference decides the wording alone. Both alternates share title and action, and
        // the handler works out the destination from the modifiers.
        const std::string fmt = s.openTabsForMiddleClick ? "Action in New Tab" : "Action in New Window";
        // Runs from the end so that insertions behind an item do not shift those still to be
        // visited. "Open Image" at 0 gets Command at 1 and Command with Shift at 2.
        for (int i = m.numberOfItems() - 1; i >= 0; --i) {
            MenuItem* item = m.itemAtIndex(i);
            if (item->tag() != T::kImageAlternates || item->isAlternate())
                continue;
            int at = i + 1;
            for (unsigned mask : {kCmd, kCmd | kShift}) {
                auto alt = std::make_unique<MenuItem>(format1(fmt, item->title()), item->action());
                alt->setTarget(item->target());
                alt->setKeyEquivalentModifierMask(mask);
                alt->setAlternate(true);
                alt->setEnabled(item->isEnabled());
                m.insertItem(std::move(alt), at++);
            }
        }
    }
    // Has to follow the removals. When Back, Forward and Reload are gone, for instance, the
    // separator above Copy has become the first item and must go.
    tidySeparators(m);
    // 9. A sheet or the tab overview: nothing acts.
    if (s.suppressWindowActions)
        setEnabledWhere(m, [](const MenuItem&) { return true; }, false);
    // The states are decided here; showing the menu must not validate them again.
    m.setAutoenablesItems(false);
    // The flag belongs to each menu separately, so submenus need it too.
    forEachItem(m, [](MenuItem& i) {
        if (i.submenu())
            i.submenu()->setAutoenablesItems(false);
    });
    return menu;
}

} // namespace orvane
