/*
 * Decides which items a browser toolbar may hold, which it starts with, and how the user's own
 * choice is kept. BrowserToolbarModel holds the stateless rules: the item table, the default list,
 * the allowed list and the appearance and flags of reload. ToolbarConfiguration applies them to
 * one toolbar's item list and visibility. Lists read from the user defaults or handed in whole
 * pass through sanitized(), single insertions through canInsertItem(), and each edit ends in
 * changed(), which saves. The `enhanced` flag selects between separate Reload and Stop items and
 * the combined forms.
 */
#include "browser/toolbar/BrowserToolbarModel.h"

#include "profile/AppStrings.h"
#include "platform/Localization.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "toolkit/URLExtras.h"

#include <algorithm>

namespace orvane {

namespace I = ToolbarItemIdentifiers;

namespace {

// Holds the list read by toolbarDefaults() for the rest of the run. An unset optional means no
// successful read yet, which differs from a list that was read and is empty.
std::optional<std::vector<std::string>>& cachedDefaults()
{
    static std::optional<std::vector<std::string>> defaults;
    return defaults;
}

bool contains(const std::vector<std::string>& list, const std::string& s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}

} // namespace

// Built on the first call and kept for the whole run, so the returned reference stays valid. The
// spacers and script items have no row here, which is why makesItem() tests for them before it
// looks here. The combined navigation and reload/stop rows carry the enhanced-only flag.
const std::vector<ToolbarItemSpec>& BrowserToolbarModel::itemTable()
{
    static const std::vector<ToolbarItemSpec> table = {
        {I::kNavigation, "Navigation", "Back, Forward, Reload / Stop", "", "", "", "", true},
        {I::kBack, "Back", "Go Back", "", "back", "back:", "backMenu:"},
        {I::kForward, "Forward", "Go Forward", "", "forward", "forward:", "forwardMenu:"},
        {I::kReloadStop, "Reload", "Reload / Stop", "ReloadToolTip", "reload", "stopOrReload:", "", true},
        {I::kReload, "Reload", "Reload Page", "ReloadToolTip", "reload", "reload:"},
        {I::kStop, "Stop", "Stop Loading", "StopToolTip", "stop", "stop:"},
        {I::kHome, "Home", "Go Home", "HomeToolTip", "home", "home:"},
        {I::kLocation, "Location", "Location", "", "", "performAppropriateLocationAction"},
        {I::kSidebar, "Bookmarks", "Manage Bookmarks", "ShowBookmarkMgrToolTip", "manager", "manageBookmarks:"},
        {I::kThrobber, "", "Progress", "ThrobberPage", "throbber-00", "clickThrobber:", "", false, kThrobberItemTag},
        {I::kPrint, "Print", "Print", "PrintToolTip", "print", "printDocument:"},
        {I::kViewSource, "View Source", "View Page Source", "ViewSourceToolTip", "showsource", "viewSource:"},
        {I::kBookmark, "Bookmark", "Bookmark Page", "BookmarkToolTip", "add_to_bookmark", "addBookmark:"},
        {I::kNewTab, "NewTab", "NewTab", "NewTabToolTip", "newTab", "newTab:"},
        {I::kCloseTab, "CloseTab", "CloseTab", "CloseTabToolTip", "closeTab", "closeCurrentTab:"},
        {I::kTextBigger, "BigText", "BigText", "BigTextToolTip", "textBigger", "makeTextBigger:"},
        {I::kTextSmaller, "SmallText", "SmallText", "SmallTextToolTip", "textSmaller", "makeTextSmaller:"},
        {I::kPageBigger, "BigPage", "BigPage", "BigPageToolTip", "pageBigger", "makePageBigger:"},
        {I::kPageSmaller, "SmallPage", "SmallPage", "SmallPageToolTip", "pageSmaller", "makePageSmaller:"},
        {I::kSendURL, "SendLink", "SendLinkPaletteLabel", "SendLinkToolTip", "sendLink", "sendURL:"},
        {I::kDownloads, "Downloads", "Downloads", "DownloadsToolTip", "dl_manager", "showWindow:"},
        {I::kFormFill, "Fill Form", "Fill Form", "FillFormToolTip", "autofill", "fillForm:"},
        {I::kHistory, "ShowHistory", "ShowHistory", "ShowHistoryToolTip", "history", "manageHistory:"},
        {I::kTabOverview, "TabOverview", "TabOverview", "ShowTabOverviewToolTip", "tabOverview",
         "toggleTabThumbnailView:"},
    };
    return table;
}

// A linear search that returns a copy of the row, or nullopt for an identifier without one,
// spacers included.
std::optional<ToolbarItemSpec> BrowserToolbarModel::itemSpec(const std::string& identifier)
{
    for (const auto& row : itemTable())
        if (row.identifier == identifier)
            return row;
    return std::nullopt;
}

std::optional<std::vector<std::string>> BrowserToolbarModel::toolbarDefaults()
{
    auto& cached = cachedDefaults();
    if (cached)
        return cached;
    // A missing or malformed list returns without touching the cache, so the next call reads the
    // resource again.
    auto plist = Resources::propertyList("ToolbarDefaults.plist");
    if (!plist || !plist->isArray())
        return std::nullopt;
    std::vector<std::string> ids;
    for (const Value& v : plist->asArray()) {
        // One entry that is not a string rejects the whole list, so callers get the built-in
        // fallback rather than a partial toolbar.
        if (!v.isString())
            return std::nullopt;
        ids.push_back(v.asString());
    }
    cached = std::move(ids);
    return cached;
}

void BrowserToolbarModel::resetToolbarDefaultsForTesting() { cachedDefaults().reset(); }

// Replaces the first run of Back, Forward, Reload/Stop with the single navigation group. The three
// must be adjacent and in that order. For example, Home, Back, Forward, Reload/Stop, Location
// matches at i = 1 and becomes Home, Navigation, Location. A list that already holds the group
// comes back unchanged, so a second group is not added.
std::vector<std::string> BrowserToolbarModel::collapseNavigationItems(const std::vector<std::string>& identifiers)
{
    std::vector<std::string> out = identifiers;
    if (out.size() < 3 || contains(out, I::kNavigation))
        return out;
    // Written as i + 2 < size because size - 2 would wrap around for an unsigned size below 2.
    for (std::size_t i = 0; i + 2 < out.size(); ++i) {
        if (out[i] == I::kBack && out[i + 1] == I::kForward && out[i + 2] == I::kReloadStop) {
            out.erase(out.begin() + std::ptrdiff_t(i), out.begin() + std::ptrdiff_t(i + 3));
            out.insert(out.begin() + std::ptrdiff_t(i), I::kNavigation);
            break;
        }
    }
    return out;
}

std::vector<std::string> BrowserToolbarModel::defaultItemIdentifiers(bool enhanced)
{
    return defaultItemIdentifiers(enhanced, toolbarDefaults());
}

// Takes the defaults as an argument, so the result depends on nothing but its inputs. Nullopt
// selects the built-in list, while an empty list stays empty. Enhanced, the built-in list turns
// into Back, Forward, Reload/Stop, Space, Location, Sidebar, and then into Navigation, Space,
// Location, Sidebar.
std::vector<std::string> BrowserToolbarModel::defaultItemIdentifiers(
    bool enhanced, const std::optional<std::vector<std::string>>& defaults)
{
    std::vector<std::string> list = defaults ? *defaults
                                             : std::vector<std::string>{I::kBack, I::kForward, I::kReload, I::kStop,
                                                                        I::kLocation, I::kSidebar};
    if (!enhanced)
        return list;
    std::vector<std::string> out;
    bool reloadStopPlaced = false;
    for (const auto& id : list) {
        // The first of Reload and Stop, in either order, leaves the combined item in its place;
        // later ones are dropped.
        if (id == I::kReload || id == I::kStop) {
            if (!reloadStopPlaced) {
                out.push_back(I::kReloadStop);
                reloadStopPlaced = true;
            }
            continue;
        }
        out.push_back(id);
    }
    // The insertion invalidates `location`, so it must not be used afterwards.
    auto location = std::find(out.begin(), out.end(), I::kLocation);
    if (location != out.end())
        out.insert(location, I::kSpace);
    return collapseNavigationItems(out);
}

// Enhanced, the combined item takes Reload's place, Stop goes, and the navigation group comes
// first; Back and Forward stay available singly. Script items are appended as given, which makes
// this list the test of whether a script still exists.
std::vector<std::string> BrowserToolbarModel::allowedItemIdentifiers(bool enhanced,
                                                                     const std::vector<std::string>& scriptItems)
{
    std::vector<std::string> out = {I::kBack,        I::kForward,     I::kReload,      I::kStop,       I::kHome,
                                    I::kLocation,    I::kSidebar,     I::kThrobber,    I::kPrint,      I::kViewSource,
                                    I::kBookmark,    I::kNewTab,      I::kCloseTab,    I::kTextBigger, I::kTextSmaller,
                                    I::kPageBigger,  I::kPageSmaller, I::kSendURL,     I::kFlexibleSpace,
                                    I::kSpace,       I::kDownloads,   I::kFormFill,    I::kHistory,    I::kTabOverview};
    if (enhanced) {
        std::replace(out.begin(), out.end(), std::string(I::kReload), std::string(I::kReloadStop));
        out.erase(std::remove(out.begin(), out.end(), std::string(I::kStop)), out.end());
        out.insert(out.begin(), I::kNavigation);
    }
    out.insert(out.end(), scriptItems.begin(), scriptItems.end());
    return out;
}

bool BrowserToolbarModel::isSpacer(const std::string& identifier)
{
    return identifier == I::kFlexibleSpace || identifier == I::kSpace;
}

bool BrowserToolbarModel::isScriptItem(const std::string& identifier)
{
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test that does not scan the whole string.
    return identifier.rfind(I::kScriptItemIdentifierPrefix, 0) == 0;
}

// Tells whether an item can be built, not whether the toolbar offers it: any identifier with the
// script prefix passes, and so does plain Reload in enhanced mode. sanitized() therefore checks
// the allowed list as well.
bool BrowserToolbarModel::makesItem(const std::string& identifier, bool enhanced)
{
    if (isSpacer(identifier) || isScriptItem(identifier))
        return true;
    auto spec = itemSpec(identifier);
    if (!spec)
        return false;
    return enhanced || !spec->enhancedOnly;
}

std::optional<std::string> BrowserToolbarModel::locationToolTipWithFormat(const std::string& formatKey,
                                                                          const std::optional<std::string>& title,
                                                                          const std::optional<std::string>& url)
{
    if (!title || !url)
        return std::nullopt;
    std::string text = AppStrings::formatString(localizedString(formatKey), {*title, URIUtils::unescapedURI(*url)});
    // A text of nothing but the two line breaks has no content to show, so it counts as no
    // tooltip.
    if (text == "\n\n")
        return std::nullopt;
    return text;
}

ReloadStopAppearance BrowserToolbarModel::reloadStopAppearance(bool loading)
{
    if (loading)
        return {"Stop", "StopToolTip", "stop"};
    return {"Reload", "ReloadToolTip", "reload"};
}

// Returns the bypass-cache bit or 0. A key equivalent is judged by its own definition: a capital
// "R" or the 0x20000 modifier bit sets the flag, while "r" without that bit gives 0. Other senders
// are judged by whether Shift is held in the current event.
std::uint32_t BrowserToolbarModel::reloadFlags(const ReloadSender& sender)
{
    constexpr std::uint32_t kBypassCache = 0x40;
    switch (sender.kind) {
    case ReloadSender::Kind::None:
        return 0;
    case ReloadSender::Kind::KeyEquivalentHolder:
        return (sender.keyEquivalent == "R" || (sender.keyEquivalentModifierMask & 0x20000)) ? kBypassCache : 0;
    case ReloadSender::Kind::Other:
        return sender.shiftHeldInCurrentEvent ? kBypassCache : 0;
    }
    // Reached if `kind` holds a value outside the enumerators.
    return 0;
}

// ---- The user's chosen set ----

ToolbarConfiguration::ToolbarConfiguration(bool enhanced, std::vector<std::string> scriptItems)
    : m_enhanced(enhanced), m_scripts(std::move(scriptItems))
{
    // Starts from the defaults without reading stored settings; load() does that. It needs
    // m_enhanced, which the initializer list has already set.
    m_items = defaultItemIdentifiers();
}

std::string ToolbarConfiguration::defaultsKey(const std::string& toolbarIdentifier)
{
    return "NSToolbar Configuration " + toolbarIdentifier;
}

std::vector<std::string> ToolbarConfiguration::allowedItemIdentifiers() const
{
    return BrowserToolbarModel::allowedItemIdentifiers(m_enhanced, m_scripts);
}

std::vector<std::string> ToolbarConfiguration::defaultItemIdentifiers() const
{
    return BrowserToolbarModel::defaultItemIdentifiers(m_enhanced);
}

// The order of the input is kept. Spacers may repeat, but of other duplicates the first one stays.
std::vector<std::string> ToolbarConfiguration::sanitized(const std::vector<std::string>& identifiers) const
{
    // Identifiers this toolbar does not know (a script that is gone, an item of a
    // later version) are left out.
    auto allowed = allowedItemIdentifiers();
    std::vector<std::string> out;
    for (const auto& id : identifiers) {
        if (!BrowserToolbarModel::makesItem(id, m_enhanced) || !contains(allowed, id))
            continue;
        if (!BrowserToolbarModel::isSpacer(id) && contains(out, id))
            continue;
        out.push_back(id);
    }
    // Collapsing comes after the filter, since dropping an unknown item can bring Back, Forward
    // and Reload/Stop next to each other.
    if (m_enhanced)
        out = BrowserToolbarModel::collapseNavigationItems(out);
    return out;
}

// Assigns the members directly rather than through changed(), so loading does not write the
// settings back. A stored array that is empty gives an empty toolbar; the defaults apply when the
// entry is missing or is not an array.
void ToolbarConfiguration::load()
{
    Dictionary config = UserDefaults::standard().dictionaryForKey(defaultsKey(toolbarIdentifier()));
    auto it = config.find("TB Item Identifiers");
    if (it != config.end() && it->second.isArray()) {
        std::vector<std::string> ids;
        for (const Value& v : it->second.asArray())
            if (v.isString())
                ids.push_back(v.asString());
        m_items = sanitized(ids);
    } else {
        m_items = defaultItemIdentifiers();
    }
    auto shown = config.find("TB Is Shown");
    m_visible = shown == config.end() ? true : shown->second.asBool(true);
}

void ToolbarConfiguration::save() const
{
    // With autosave off, edits still take effect in memory but are not stored.
    if (!m_autosave)
        return;
    Array ids;
    for (const auto& id : m_items)
        ids.emplace_back(id);
    Dictionary config;
    config["TB Item Identifiers"] = Value(std::move(ids));
    config["TB Is Shown"] = Value(m_visible);
    // Written as a constant; load() does not read it.
    config["TB Display Mode"] = Value(2); // icons only
    UserDefaults::standard().setObject(defaultsKey(toolbarIdentifier()), Value(std::move(config)));
}

void ToolbarConfiguration::changed() { save(); }

// With Navigation, Space, Location present in enhanced mode, another Space and Home are accepted,
// Location is refused as a duplicate and Back as part of the group.
bool ToolbarConfiguration::canInsertItem(const std::string& identifier) const
{
    if (!contains(allowedItemIdentifiers(), identifier))
        return false;
    // Must come before the duplicate test, or a second spacer would be refused.
    if (BrowserToolbarModel::isSpacer(identifier))
        return true;
    if (contains(m_items, identifier))
        return false;
    // Members of the navigation group cannot be added beside the group.
    if (m_enhanced && contains(m_items, I::kNavigation) &&
        (identifier == I::kBack || identifier == I::kForward || identifier == I::kReloadStop))
        return false;
    if (m_enhanced && identifier == I::kNavigation &&
        (contains(m_items, I::kBack) || contains(m_items, I::kForward) || contains(m_items, I::kReloadStop)))
        return false;
    return true;
}

// An index past the end appends: 99 in a list of four becomes 4. Adding the last of Back, Forward
// and Reload/Stop does not form the group here; that happens when the list next passes through
// sanitized().
bool ToolbarConfiguration::insertItem(const std::string& identifier, std::size_t index)
{
    if (!canInsertItem(identifier))
        return false;
    index = std::min(index, m_items.size());
    m_items.insert(m_items.begin() + std::ptrdiff_t(index), identifier);
    changed();
    return true;
}

bool ToolbarConfiguration::removeItemAtIndex(std::size_t index)
{
    if (index >= m_items.size())
        return false;
    m_items.erase(m_items.begin() + std::ptrdiff_t(index));
    changed();
    return true;
}

// `to` is the item's index in the finished list. Moving 0 to 2 in A, B, C, D first leaves B, C, D
// and then gives B, C, A, D. Equal indexes succeed without a save.
bool ToolbarConfiguration::moveItem(std::size_t from, std::size_t to)
{
    if (from >= m_items.size() || to >= m_items.size())
        return false;
    if (from == to)
        return true;
    // Copied first, because the erase destroys the element.
    std::string id = m_items[from];
    m_items.erase(m_items.begin() + std::ptrdiff_t(from));
    m_items.insert(m_items.begin() + std::ptrdiff_t(to), id);
    changed();
    return true;
}

void ToolbarConfiguration::restoreDefaultItems()
{
    m_items = defaultItemIdentifiers();
    changed();
}

// Replaces the whole list. Entries that sanitized() rejects are dropped silently, so the result
// can be shorter than the input.
void ToolbarConfiguration::setItemIdentifiers(const std::vector<std::string>& identifiers)
{
    m_items = sanitized(identifiers);
    changed();
}

// Saves even when the value is unchanged, and writes the item list along with it.
void ToolbarConfiguration::setVisible(bool visible)
{
    m_visible = visible;
    changed();
}

} // namespace orvane
