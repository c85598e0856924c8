#pragma once
// The page's context menu, decided without any widget: which of the seven menus
// a context click gets by what it was opened on (the flags of QVContextMenuInfo),
// the menus themselves with their tagged items, and the copy adjusted to the
// page (items removed by tag, the spelling block, mail-address items, the
// open-elsewhere alternates of images, everything disabled while the window's
// actions are suppressed). The window's ui carries the actions out.

#include "platform/Menu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The seven menus, and none.
enum class PageContextMenuKind { None, Page, Image, Input, Link, MailToLink, ImageLink, ImageMailToLink };

// Item tags of the menus.
namespace PageContextMenuTag {
inline constexpr long kSelectionOnly = 100;   // kept only with flag 0x40
inline constexpr long kWithoutSelection = 101; // kept only without flag 0x40
inline constexpr long kCopyable = 102;        // kept only when the page has something to copy
inline constexpr long kSpelling = 103;        // place of the spelling suggestions
inline constexpr long kImageAlternates = 104; // gets the open-elsewhere alternates
inline constexpr long kForceAlternate = 105;  // gets a Shift alternate
inline constexpr long kOpenableLink = 106;    // kept only when the page may open the link elsewhere
inline constexpr long kFrameItems = 107;      // the frame submenu, kept only in a frame
} // namespace PageContextMenuTag

struct PageContextMenuState {
    std::uint32_t flags = 0;
    std::optional<std::string> linkURL;
    std::optional<std::string> linkText;
    std::optional<std::string> imageURL;
    std::optional<std::string> documentURL; // of the frame the menu was opened in
    std::string pageURL;                    // of the tab's page
    bool canCopy = false;
    bool canGoBack = false;
    bool canGoForward = false;
    bool bookmarkable = false;
    bool validatesSavePage = false;  // the window validates savePage:
    bool canSaveDocuments = false;   // saving pages and frames is part of the program
    bool validatesViewSource = false; // the window validates viewSource:
    bool suppressWindowActions = false;
    bool openTabsForMiddleClick = false; // "browser.tabs.opentabfor.middleclick"
    // Spelling (editable text only): the guesses for the word under the menu, at
    // most 7; nothing when there is no misspelled word.
    std::optional<std::vector<std::string>> spellingGuesses;
    bool spellingEnabled = false;
    // The checker's languages in its order (identifier, title) and the current one.
    std::vector<std::pair<std::string, std::string>> spellingLanguages;
    std::string spellingLanguage;
    // Mail links: the name of the card that holds an address, when the contacts
    // may be read and a card does (its name may be empty); nothing otherwise.
    std::function<std::optional<std::string>(const std::string& address)> addressBookName;
};

class PageContextMenu {
public:
    // The mail addresses of a "mailto:" link (the text after the scheme, cut
    // before "?", split at ","); nothing for other links.
    static std::optional<std::vector<std::string>> mailAddresses(const std::optional<std::string>& linkURL);
    // The address a mail link's address-book item stands for: its percent
    // escapes undone (kept as written when that gives no text).
    static std::string decodedMailAddress(const std::string& address);
    // The address-book item for an address ("Open %@ in Address Book" with the
    // card's name when a card holds it, else "Add %@ to Address Book"), action
    // "addToAddressBook:", the address as its represented value; none for an
    // empty address.
    static std::unique_ptr<MenuItem> addressBookItem(const std::string& address, const PageContextMenuState& state,
                                                     MenuTarget* target);
    // Which menu the flags ask for.
    static PageContextMenuKind chooseMenu(std::uint32_t flags, std::size_t mailAddressCount);

    // The menu of that kind as it stands before it is adjusted (the window's
    // "interface file" menus); every item's target is `target`. Nothing for None.
    static std::unique_ptr<Menu> templateMenu(PageContextMenuKind kind, MenuTarget* target);
    // Inserts a Shift alternate ("Force Format") after every item tagged 105.
    static void insertForceAlternates(Menu& menu);

    // The menu for a context click: the chosen menu copied and adjusted to the
    // state. Nothing when the flags ask for no menu.
    static std::unique_ptr<Menu> contextMenu(const PageContextMenuState& state, MenuTarget* target);

    // Removes the items with the tag, again and again until none is left.
    static void removeItemsWithTag(Menu& menu, long tag);
    // Removes separators at the start, at the end and after another separator.
    static void tidySeparators(Menu& menu);
    // A spelling language's name for the menu ("en_US": "English (United States)"),
    // from the system's ISO code lists; the identifier when they do not know it.
    static std::string languageDisplayName(const std::string& identifier);
    // The number of guesses the spelling block offers.
    static constexpr std::uint32_t kMaxSpellingGuesses = 7;
};

} // namespace orvane
