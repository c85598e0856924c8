// The page context menu decided without widgets: which menu the flags ask for,
// the items the copy loses or gains by the page's state, the spelling block and
// the mail-address and image alternates.
#include "browser/contextmenu/PageContextMenu.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

using namespace orvane;
namespace T = PageContextMenuTag;

namespace {

// Flattens a menu into strings that a test can compare in one go. An item is written as its
// action, or as its title when it has no action, which is how the parent of a submenu such as
// "SpellingLanguage" appears. Alternates are left out by default, so the expected lists name the
// primary items alone.
std::vector<std::string> actions(const Menu& menu, bool withAlternates = false)
{
    std::vector<std::string> out;
    for (const auto& item : menu.items()) {
        if (item->isAlternate() && !withAlternates)
            continue;
        // The separator test comes first, so a separator is written as "-" whatever its action and
        // title hold.
        out.push_back(item->isSeparatorItem() ? "-" : item->action().empty() ? item->title() : item->action());
    }
    return out;
}

// Finds the first primary item with the action, or null. Alternates repeat the action of the item
// they stand in for, so without the skip a match would not be unique. The menu owns the returned
// item: the pointer is good only while the menu lives.
MenuItem* itemWithAction(const Menu& menu, const std::string& action)
{
    for (const auto& item : menu.items())
        if (item->action() == action && !item->isAlternate())
            return item.get();
    return nullptr;
}

bool has(const Menu& menu, const std::string& action) { return itemWithAction(menu, action) != nullptr; }

// The common starting point of the tests: a page with saving and source viewing allowed.
// Everything not set here keeps the default of the struct, and each test then changes just the
// fields it is about.
PageContextMenuState pageState(std::uint32_t flags)
{
    PageContextMenuState s;
    s.flags = flags;
    s.pageURL = "https://example.org/page";
    // Equal addresses mean the click was in the main document. A test that wants the frame items
    // gives documentURL another value.
    s.documentURL = s.pageURL;
    s.validatesSavePage = true;
    s.canSaveDocuments = true;
    s.validatesViewSource = true;
    return s;
}

// Shared by all tests and passed by address. It has static storage, so it outlives every menu
// built with it, and no test here performs an action through it.
MenuCallbackTarget target;

} // namespace

TEST(PageContextMenu, FlagsChooseOneOfSevenMenus)
{
    using K = PageContextMenuKind;
    // The rows also fix which bit wins when several are set: 0x1A holds the image bit 0x2 and both
    // input bits and gives Input, while 0x1 | 0x8 gives Link. The selection bit 0x40 chooses
    // nothing by itself: 0x42 is still Image and 0x40 alone is None.
    struct Case {
        std::uint32_t flags;
        // Matters only together with the link bit: above zero it turns Link into MailToLink and
        // ImageLink into ImageMailToLink.
        std::size_t mailAddresses;
        K kind;
    } cases[] = {
        {0, 0, K::Page},          {0x4, 0, K::Page},          {0x44, 0, K::Page},
        {0x1, 0, K::Link},        {0x1, 2, K::MailToLink},    {0x3, 0, K::ImageLink},
        {0x3, 1, K::ImageMailToLink}, {0x2, 0, K::Image},     {0x8, 0, K::Input},
        {0x10, 0, K::Input},      {0x1A, 0, K::Input},        {0x1 | 0x8, 0, K::Link},
        {0x40, 0, K::None},       {0x20, 0, K::None},         {0x42, 0, K::Image},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageContextMenu::chooseMenu(c.flags, c.mailAddresses), c.kind) << std::hex << c.flags << " " << c.mailAddresses;
    // The kind None gives a null menu, not an empty one, so a caller has to test the result before
    // using it.
    EXPECT_EQ(PageContextMenu::contextMenu(pageState(0x40), &target), nullptr);
}

TEST(PageContextMenu, MailAddressesAreCutBeforeTheQueryAndSplitAtCommas)
{
    EXPECT_EQ(PageContextMenu::mailAddresses(std::string("mailto:a@x.org,b@y.org?subject=hi")),
              (std::vector<std::string>{"a@x.org", "b@y.org"}));
    EXPECT_EQ(PageContextMenu::mailAddresses(std::string("mailto:a@x.org")), (std::vector<std::string>{"a@x.org"}));
    // A mail link without an address gives one empty string, which differs from the missing result
    // below: the link still counts as a mail link.
    EXPECT_EQ(PageContextMenu::mailAddresses(std::string("mailto:")), (std::vector<std::string>{""}));
    // The scheme has to stand at the start. Further inside another address it means nothing.
    EXPECT_FALSE(PageContextMenu::mailAddresses(std::string("https://x.org/mailto:a")));
    EXPECT_FALSE(PageContextMenu::mailAddresses(std::nullopt));

    auto s = pageState(0x1);
    s.linkURL = "mailto:a@x.org,b@y.org?subject=hi";
    auto two = PageContextMenu::contextMenu(s, &target);
    ASSERT_TRUE(two);
    // The number of addresses picks the wording: two give the plural title here, one gives the
    // singular title below. The action is the same for both.
    EXPECT_EQ(itemWithAction(*two, "copyAddressToClipboard:")->title(), localizedString("Copy Addresses"));
    s.linkURL = "mailto:a@x.org";
    auto one = PageContextMenu::contextMenu(s, &target);
    EXPECT_EQ(itemWithAction(*one, "copyAddressToClipboard:")->title(), localizedString("Copy Email Address"));
    EXPECT_FALSE(has(*one, "openLinkInNewTab:"));
}

// Each address of a mail link gets an address-book item, from index 1 on: "Open"
// with the card's name when the contacts hold the address (as the window
// answers, only with access), else "Add" with the address; none for an empty
// address. The item carries the address, its escapes undone.
TEST(PageContextMenu, MailLinksGetAnAddressBookItemPerAddress)
{
    // Builds the expected title from the localized pattern. The pattern must contain "%@":
    // otherwise find returns npos and replace throws std::out_of_range.
    auto format = [](const std::string& key, const std::string& arg) {
        std::string f = localizedString(key);
        return f.replace(f.find("%@"), 2, arg);
    };
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::string link;
        bool contacts; // the window can look the addresses up
        std::vector<std::pair<std::string, std::string>> items; // title, address
    } cases[] = {
        {"no access", 0x1, "mailto:jane@x.org,b@y.org?subject=hi", false,
         {{format("Add %@ to Address Book", "jane@x.org"), "jane@x.org"}, {format("Add %@ to Address Book", "b@y.org"), "b@y.org"}}},
        {"a card holds one", 0x1, "mailto:jane@x.org,b@y.org", true,
         {{format("Open %@ in Address Book", "Jane Doe"), "jane@x.org"}, {format("Add %@ to Address Book", "b@y.org"), "b@y.org"}}},
        {"a card without a name", 0x1, "mailto:nameless@x.org", true,
         {{format("Open %@ in Address Book", ""), "nameless@x.org"}}},
        {"empty addresses", 0x3, "mailto:,b@y.org,", true, {{format("Add %@ to Address Book", "b@y.org"), "b@y.org"}}},
        {"escapes", 0x1, "mailto:o%27neil%2Btag@x.org", false,
         {{format("Add %@ to Address Book", "o'neil+tag@x.org"), "o'neil+tag@x.org"}}},
        {"nothing", 0x1, "mailto:", true, {}},
    };
    for (const auto& c : cases) {
        auto s = pageState(c.flags);
        s.linkURL = c.link;
        // The row with flags 0x3 is an image inside a mail link, so it needs an image address as
        // well.
        if (c.flags & 0x2)
            s.imageURL = "https://example.org/i.png";
        // Without access the lookup function stays unset, and the menu must then offer "Add" for
        // each address without calling it.
        if (c.contacts)
            s.addressBookName = [](const std::string& address) -> std::optional<std::string> {
                // The lookup has three answers: a name, an empty name for a card without one, and
                // nullopt for no card. The empty name must still lead to "Open", so the two last
                // answers may not be treated alike.
                if (address == "jane@x.org")
                    return "Jane Doe";
                if (address == "nameless@x.org")
                    return "";
                return std::nullopt;
            };
        auto menu = PageContextMenu::contextMenu(s, &target);
        ASSERT_TRUE(menu) << c.name;
        std::vector<std::pair<std::string, std::string>> got;
        for (int i = 0; i < menu->numberOfItems(); ++i) {
            MenuItem* item = menu->itemAtIndex(i);
            if (item->action() != "addToAddressBook:")
                continue;
            EXPECT_EQ(i, 1 + int(got.size())) << c.name;
            EXPECT_TRUE(item->isEnabled()) << c.name;
            // A value that is not a string is recorded as an empty address. No row expects one, so
            // the comparison below then fails instead of asString being called on the wrong type.
            got.emplace_back(item->title(), item->representedValue().isString() ? item->representedValue().asString() : "");
        }
        EXPECT_EQ(got, c.items) << c.name;
    }
}

TEST(PageContextMenu, ItemsAreRemovedByTagsAndThePagesState)
{
    // Each row gives the full list in order, so a leftover or doubled separator fails too. The
    // script and data links lose both open items together with the separator after them, and "
    // DATA:" shows that a leading blank and capitals do not hide the scheme.
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::optional<std::string> link;
        // Set apart from the selection bit 0x40, although the two agree in each row here.
        bool canCopy;
        std::vector<std::string> expected;
    } cases[] = {
        {"page, nothing selected", 0x4, {}, false,
         {"back:", "forward:", "reload:", "-", "addBookmark:", "savePageAs:", "viewSource:"}},
        {"page with a selection", 0x44, {}, true, {"copy:", "-", "addBookmark:", "savePageAs:", "viewSource:"}},
        {"link", 0x1, "https://example.org/next", false,
         {"openLinkInNewTab:", "openLinkInNewWindow:", "-", "saveLinkAs:", "copyLinkLocation:", "sendURLFromLink:"}},
        {"script link", 0x1, "javascript:alert(1)", false, {"saveLinkAs:", "copyLinkLocation:", "sendURLFromLink:"}},
        {"data link", 0x1, " DATA:text/html,x", false, {"saveLinkAs:", "copyLinkLocation:", "sendURLFromLink:"}},
        {"link with a selection", 0x41, "https://example.org/next", true,
         {"openLinkInNewTab:", "openLinkInNewWindow:", "-", "saveLinkAs:", "copyLinkLocation:", "sendURLFromLink:", "-", "copy:"}},
        {"image", 0x2, {}, false, {"viewOnlyThisImage:", "saveImageAs:", "copyImage:", "copyImageLocation:"}},
        {"image link", 0x3, "https://example.org/big", false,
         {"openLinkInNewTab:", "openLinkInNewWindow:", "-", "saveLinkAs:", "copyLinkLocation:", "sendURLFromLink:", "-",
          "viewOnlyThisImage:", "saveImageAs:", "copyImage:", "copyImageLocation:"}},
        {"image mail link", 0x3, "mailto:a@x.org", false,
         {"copyAddressToClipboard:", "addToAddressBook:", "-", "copyLinkLocation:", "-", "viewOnlyThisImage:", "saveImageAs:", "copyImage:",
          "copyImageLocation:"}},
        {"text field, nothing selected", 0x8, {}, false, {"paste:", "-", "toggleSpellingEnabled:"}},
        {"text field with a selection", 0x48, {}, true, {"cut:", "copy:", "paste:", "-", "toggleSpellingEnabled:"}},
    };
    for (const auto& c : cases) {
        auto s = pageState(c.flags);
        s.linkURL = c.link;
        s.canCopy = c.canCopy;
        if (c.flags & 0x2)
            s.imageURL = "https://example.org/i.png";
        auto menu = PageContextMenu::contextMenu(s, &target);
        ASSERT_TRUE(menu) << c.name;
        EXPECT_EQ(actions(*menu), c.expected) << c.name;
        // The tag that fits the selection bit is skipped, not required; the others must be gone.
        // For 0x44 that means no item tagged kWithoutSelection or kSpelling may remain, the latter
        // because no row supplies spelling guesses.
        for (long tag : {T::kSelectionOnly, T::kWithoutSelection, T::kSpelling})
            if (tag != ((c.flags & 0x40) ? T::kSelectionOnly : T::kWithoutSelection))
                EXPECT_FALSE(menu->itemWithTag(tag)) << c.name << " keeps tag " << tag;
        // The enabled states are worked out from the page's state while the menu is built, so the
        // menu must not decide them again by itself.
        EXPECT_FALSE(menu->autoenablesItems());
    }
}

TEST(PageContextMenu, EnabledStatesFollowThePageAndTheWindow)
{
    auto s = pageState(0x4);
    // Only going back is allowed. Forward keeps its default, which shows that the two are decided
    // separately.
    s.canGoBack = true;
    s.bookmarkable = false;
    s.validatesViewSource = false;
    auto menu = PageContextMenu::contextMenu(s, &target);
    EXPECT_TRUE(itemWithAction(*menu, "back:")->isEnabled());
    EXPECT_FALSE(itemWithAction(*menu, "forward:")->isEnabled());
    EXPECT_FALSE(itemWithAction(*menu, "addBookmark:")->isEnabled());
    EXPECT_FALSE(itemWithAction(*menu, "viewSource:")->isEnabled());
    EXPECT_TRUE(itemWithAction(*menu, "savePageAs:")->isEnabled());
    // The Shift alternate of View Source follows it.
    auto all = actions(*menu, true);
    // Two entries: the primary item and its alternate share one action. itemWithAction would find
    // just the first, so this count needs the list with alternates.
    EXPECT_EQ(std::count(all.begin(), all.end(), "viewSource:"), 2);

    // Saving is off while the window does not validate it, or saving is not part of the program.
    s.validatesSavePage = false;
    // A change of the state needs a new menu to show. The temporary menu lives to the end of the
    // full expression, so the item pointer is still valid for isEnabled.
    EXPECT_FALSE(itemWithAction(*PageContextMenu::contextMenu(s, &target), "savePageAs:")->isEnabled());
    s.validatesSavePage = true;
    s.canSaveDocuments = false;
    EXPECT_FALSE(itemWithAction(*PageContextMenu::contextMenu(s, &target), "savePageAs:")->isEnabled());

    // A sheet on the window: nothing is enabled, submenus included.
    s = pageState(0x4);
    // A document address unlike the page's brings in the frame items, which gives this part a
    // submenu to check.
    s.documentURL = "https://example.org/frame";
    // These are switched on so that the items have no other reason to be disabled than
    // suppressWindowActions.
    s.bookmarkable = true;
    s.canGoBack = true;
    s.suppressWindowActions = true;
    menu = PageContextMenu::contextMenu(s, &target);
    MenuItem* frame = menu->itemWithTag(T::kFrameItems);
    ASSERT_TRUE(frame && frame->submenu());
    // Covers separators and alternates too, since it walks the raw item list.
    for (const auto& item : menu->items())
        EXPECT_FALSE(item->isEnabled()) << item->title();
    for (const auto& item : frame->submenu()->items())
        EXPECT_FALSE(item->isEnabled()) << item->title();
    // Outside a frame there are no frame items.
    s.documentURL = s.pageURL;
    EXPECT_FALSE(PageContextMenu::contextMenu(s, &target)->itemWithTag(T::kFrameItems));
}

TEST(PageContextMenu, SpellingBlockHasGuessesOrSaysNoneThenIgnoreAndLearn)
{
    auto s = pageState(0x8);
    // Eight guesses go in and seven come out: "worldly" is cut, and "wort" at index 6 is the last
    // one shown.
    s.spellingGuesses = std::vector<std::string>{"world", "word", "wold", "wild", "weld", "would", "wort", "worldly"};
    auto menu = PageContextMenu::contextMenu(s, &target);
    std::vector<std::string> expected = {"replaceWord:", "replaceWord:", "replaceWord:", "replaceWord:", "replaceWord:",
                                         "replaceWord:", "replaceWord:", "-", "ignoreWord:", "learnWord:", "-",
                                         "paste:", "-", "toggleSpellingEnabled:"};
    EXPECT_EQ(actions(*menu), expected);
    EXPECT_EQ(menu->itemAtIndex(0)->title(), "world");
    EXPECT_EQ(menu->itemAtIndex(6)->title(), "wort");

    // An empty list is not the same as no list. Empty means a misspelled word without guesses and
    // keeps the block: the notice at index 0, a separator at 1 and "ignoreWord:" at 2. The reset
    // further down removes the block.
    s.spellingGuesses = std::vector<std::string>{};
    menu = PageContextMenu::contextMenu(s, &target);
    EXPECT_EQ(menu->itemAtIndex(0)->title(), localizedString("No Guesses Found"));
    EXPECT_FALSE(menu->itemAtIndex(0)->isEnabled());
    EXPECT_EQ(menu->itemAtIndex(2)->action(), "ignoreWord:");

    // Spelling on: checked, with the languages ("Multilingual" last, after a separator).
    s.spellingGuesses.reset();
    s.spellingEnabled = true;
    // Multilingual is given first on purpose, to show that it moves behind the others. German and
    // English keep their given order, so they are at 0 and 1, the separator at 2 and Multilingual
    // at 3.
    s.spellingLanguages = {{"Multilingual", "Multilingual"}, {"de_DE", "German"}, {"en_US", "English"}};
    s.spellingLanguage = "en_US";
    menu = PageContextMenu::contextMenu(s, &target);
    // The last entry is a title because the languages item only opens a submenu and has no action.
    EXPECT_EQ(actions(*menu), (std::vector<std::string>{"paste:", "-", "toggleSpellingEnabled:", localizedString("SpellingLanguage")}));
    EXPECT_EQ(itemWithAction(*menu, "toggleSpellingEnabled:")->state(), ControlState::On);
    Menu* languages = menu->itemAtIndex(3)->submenu();
    ASSERT_TRUE(languages);
    EXPECT_EQ(actions(*languages), (std::vector<std::string>{"setSpellingLanguage:", "setSpellingLanguage:", "-", "setSpellingLanguage:"}));
    // The item carries the language code, not the displayed name, and the check mark comes from
    // comparing that code with spellingLanguage.
    EXPECT_EQ(languages->itemAtIndex(1)->representedValue().asString(), "en_US");
    EXPECT_EQ(languages->itemAtIndex(1)->state(), ControlState::On);
    EXPECT_EQ(languages->itemAtIndex(0)->state(), ControlState::Off);
    EXPECT_EQ(languages->itemAtIndex(3)->title(), "Multilingual");

    // Not in a text field: no spelling whatever the word.
    s = pageState(0x4);
    // The guesses are present, but flags 0x4 hold no input bit, and that bit decides.
    s.spellingGuesses = std::vector<std::string>{"world"};
    EXPECT_FALSE(has(*PageContextMenu::contextMenu(s, &target), "replaceWord:"));
}

TEST(PageContextMenu, ImagesGetOpenElsewhereAlternatesByTheMiddleClickPreference)
{
    for (bool tabs : {false, true}) {
        auto s = pageState(0x2);
        s.imageURL = "https://example.org/i.png";
        s.openTabsForMiddleClick = tabs;
        auto menu = PageContextMenu::contextMenu(s, &target);
        // The position is needed because the alternates are found by their distance from this
        // item: they must follow it directly, at open + 1 and open + 2.
        int open = menu->indexOfItem(itemWithAction(*menu, "viewOnlyThisImage:"));
        ASSERT_GE(open, 0);
        EXPECT_EQ(menu->itemAtIndex(open)->keyEquivalentModifierMask(), 0u);
        const std::string expected = localizedString(tabs ? "Action in New Tab" : "Action in New Window");
        std::string title = expected;
        // The pattern takes the title of the plain item: "%@" in "Action in New Tab" is replaced
        // by the words for "Open Image".
        title.replace(title.find("%@"), 2, localizedString("Open Image"));
        // Both alternates have the same title and action; only the modifier keys tell them apart,
        // Command for the first and Command with Shift for the second.
        for (int i : {1, 2}) {
            MenuItem* alt = menu->itemAtIndex(open + i);
            EXPECT_TRUE(alt->isAlternate());
            EXPECT_EQ(alt->action(), "viewOnlyThisImage:");
            EXPECT_EQ(alt->title(), title);
            EXPECT_EQ(alt->keyEquivalentModifierMask(),
                      i == 1 ? EventModifierFlags::Command : (EventModifierFlags::Command | EventModifierFlags::Shift));
        }
    }
}

TEST(PageContextMenu, SpellingLanguagesAreNamedInWords)
{
    EXPECT_EQ(PageContextMenu::languageDisplayName("en_US"), "English (United States)");
    EXPECT_EQ(PageContextMenu::languageDisplayName("de"), "German");
    // An unknown region keeps its code in the brackets, while the language in front of it is still
    // named.
    EXPECT_EQ(PageContextMenu::languageDisplayName("de_XX"), "German (XX)");
    // Text that is not a language code comes back unchanged, and so does the empty string.
    EXPECT_EQ(PageContextMenu::languageDisplayName("Multilingual"), "Multilingual");
    EXPECT_EQ(PageContextMenu::languageDisplayName(""), "");
}
