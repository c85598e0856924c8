#pragma once
// The browser window's toolbar without widgets: the item identifiers with their
// labels, images and actions, the default and allowed sets of the classic and
// the enhanced toolbar, the user's chosen set saved per toolbar identifier
// (adding, removing, ordering, restoring the default set), the reload/stop
// look, tool tips of back and forward, the reload-from-origin rule and the
// compact-size choice. The GTK toolbar (browser/ui/BrowserToolbar) renders it.

#include "platform/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

namespace ToolbarItemIdentifiers {
inline constexpr const char* kNavigation = "Navigation Toolbar Item";
inline constexpr const char* kBack = "Back Toolbar Item";
inline constexpr const char* kForward = "Forward Toolbar Item";
inline constexpr const char* kReloadStop = "Reload Stop Toolbar Item";
inline constexpr const char* kReload = "Reload Toolbar Item";
inline constexpr const char* kStop = "Stop Toolbar Item";
inline constexpr const char* kHome = "Home Toolbar Item";
inline constexpr const char* kLocation = "Combined Location Toolbar Item";
inline constexpr const char* kSidebar = "Sidebar Toolbar Item";
inline constexpr const char* kThrobber = "Throbber Toolbar Item";
inline constexpr const char* kPrint = "Print Toolbar Item";
inline constexpr const char* kViewSource = "View Source Toolbar Item";
inline constexpr const char* kBookmark = "Bookmark Toolbar Item";
inline constexpr const char* kNewTab = "New Tab Toolbar Item";
inline constexpr const char* kCloseTab = "Close Tab Toolbar Item";
inline constexpr const char* kTextBigger = "Text Bigger Toolbar Item";
inline constexpr const char* kTextSmaller = "Text Smaller Toolbar Item";
inline constexpr const char* kPageBigger = "Page Bigger Toolbar Item";
inline constexpr const char* kPageSmaller = "Page Smaller Toolbar Item";
inline constexpr const char* kSendURL = "Send URL Toolbar Item";
inline constexpr const char* kDownloads = "Download Manager Toolbar Item";
inline constexpr const char* kFormFill = "Form Fill Toolbar Item";
inline constexpr const char* kHistory = "History Toolbar Item";
inline constexpr const char* kTabOverview = "Tab Overview Toolbar Item";
// The platform's spacers: a flexible space and a fixed space.
inline constexpr const char* kFlexibleSpace = "NSToolbarFlexibleSpaceItem";
inline constexpr const char* kSpace = "NSToolbarSpaceItem";
// Script items: the prefix followed by the full path of the script.
inline constexpr const char* kScriptItemIdentifierPrefix = "ScriptItem:";
} // namespace ToolbarItemIdentifiers

// Identifiers of the two toolbars.
inline constexpr const char* kClassicToolbarIdentifier = "Browser Window Toolbar Combined";
inline constexpr const char* kEnhancedToolbarIdentifier = "Browser Window Toolbar Enhanced";
// The throbber item's tag, 'Thrb'.
inline constexpr std::int64_t kThrobberItemTag = 0x54687262;

// One row of the item table: keys of the "Localizable" table for the texts
// (except the throbber's tool tip, a key of "WebsiteDefaults"), an image name
// and the action sent to the window controller.
struct ToolbarItemSpec {
    std::string identifier;
    std::string label;
    std::string paletteLabel;
    std::string toolTip;      // empty: none, or set by validation
    std::string image;        // empty: none
    std::string action;       // empty: none
    std::string clickHoldAction;
    bool enhancedOnly = false;
    std::int64_t tag = 0;
};

// The reload/stop item's look.
struct ReloadStopAppearance {
    std::string label;   // localisation key "Reload" or "Stop"
    std::string toolTip; // "ReloadToolTip" or "StopToolTip"
    std::string image;   // "reload" or "stop"
};

// How a toolbar item shows the front tab's state: enabled, its tool tip
// (localized), image and the reload/stop look.
struct ToolbarItemValidation {
    bool enabled = false;
    std::optional<std::string> toolTip; // localized text
    std::optional<std::string> image;
    std::optional<ReloadStopAppearance> reloadStop;
};

// What a reload was asked by, for the reload-from-origin rule.
struct ReloadSender {
    enum class Kind { None, KeyEquivalentHolder, Other };
    Kind kind = Kind::None;
    std::string keyEquivalent;          // for KeyEquivalentHolder
    unsigned keyEquivalentModifierMask = 0;
    bool shiftHeldInCurrentEvent = false; // for Other
};

class BrowserToolbarModel {
public:
    // The row of an identifier of the table (script items and spacers excluded).
    static std::optional<ToolbarItemSpec> itemSpec(const std::string& identifier);
    static const std::vector<ToolbarItemSpec>& itemTable();

    // The bundle's "ToolbarDefaults.plist" array; nothing when the resource is
    // missing or not an array of strings (tried again on the next call).
    static std::optional<std::vector<std::string>> toolbarDefaults();
    static void resetToolbarDefaultsForTesting();

    // Replaces Back, Forward, Reload/Stop in a row by the navigation group.
    static std::vector<std::string> collapseNavigationItems(const std::vector<std::string>& identifiers);

    static std::vector<std::string> defaultItemIdentifiers(bool enhanced);
    // The same from a given defaults list (nothing: the built-in one).
    static std::vector<std::string> defaultItemIdentifiers(bool enhanced,
                                                           const std::optional<std::vector<std::string>>& defaults);
    static std::vector<std::string> allowedItemIdentifiers(bool enhanced, const std::vector<std::string>& scriptItems);

    // Whether the toolbar of the mode makes an item for the identifier.
    static bool makesItem(const std::string& identifier, bool enhanced);
    static bool isSpacer(const std::string& identifier);
    static bool isScriptItem(const std::string& identifier);

    static std::string toolbarIdentifier(bool enhanced)
    {
        return enhanced ? kEnhancedToolbarIdentifier : kClassicToolbarIdentifier;
    }

    // Tool tip of back or forward for an entry: nothing when title or address
    // is missing, or when the formatted text is exactly two newlines.
    static std::optional<std::string> locationToolTipWithFormat(const std::string& formatKey,
                                                                const std::optional<std::string>& title,
                                                                const std::optional<std::string>& url);

    static ReloadStopAppearance reloadStopAppearance(bool loading);

    // Load flags of a reload: 0x40 (from the origin) for a key equivalent "R" or
    // one with Shift, or for another sender while Shift is held; else 0.
    static std::uint32_t reloadFlags(const ReloadSender& sender);

    // The size pop-up's index for the compact choice and back.
    static int sizePopupIndex(bool compact) { return compact ? 1 : 0; }
    static bool compactForSizePopupIndex(int index) { return index == 1; }
    // Artwork size of toolbar buttons: 24 when small or compact, else 32.
    static int artworkSize(bool smallControlSize, bool compactArtwork)
    {
        return (smallControlSize || compactArtwork) ? 24 : 32;
    }
    // Whether a window with this chrome mask shows (and autosaves) its toolbar.
    static bool toolbarShownForChromeMask(std::uint32_t mask)
    {
        return mask == 0 || (mask & 0x20) || (mask & 0x40);
    }
};

// The user's chosen items of one toolbar, kept in the user defaults under
// "NSToolbar Configuration <toolbar identifier>" ("TB Item Identifiers", and
// "TB Is Shown"). Items can be added, removed and moved; spacers may repeat,
// other items appear at most once; only allowed identifiers go in.
class ToolbarConfiguration {
public:
    ToolbarConfiguration(bool enhanced, std::vector<std::string> scriptItems = {});

    bool enhanced() const { return m_enhanced; }
    std::string toolbarIdentifier() const { return BrowserToolbarModel::toolbarIdentifier(m_enhanced); }
    static std::string defaultsKey(const std::string& toolbarIdentifier);

    // Reads the saved set (or the default set when none is saved); unknown
    // identifiers are left out; the enhanced toolbar collapses its navigation items.
    void load();
    // Writes the set when autosaving is on.
    void save() const;

    const std::vector<std::string>& itemIdentifiers() const { return m_items; }
    std::vector<std::string> allowedItemIdentifiers() const;
    std::vector<std::string> defaultItemIdentifiers() const;

    // Whether the identifier could be added now.
    bool canInsertItem(const std::string& identifier) const;
    bool insertItem(const std::string& identifier, std::size_t index);
    bool removeItemAtIndex(std::size_t index);
    bool moveItem(std::size_t from, std::size_t to);
    void restoreDefaultItems();
    // Replaces the whole set (the editor's result); invalid entries are dropped.
    void setItemIdentifiers(const std::vector<std::string>& identifiers);

    bool autosavesConfiguration() const { return m_autosave; }
    void setAutosavesConfiguration(bool on) { m_autosave = on; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);

    void setScriptItems(std::vector<std::string> scriptItems) { m_scripts = std::move(scriptItems); }

private:
    std::vector<std::string> sanitized(const std::vector<std::string>& identifiers) const;
    void changed();

    bool m_enhanced;
    std::vector<std::string> m_scripts;
    std::vector<std::string> m_items;
    bool m_autosave = true;
    bool m_visible = true;
};

} // namespace orvane
