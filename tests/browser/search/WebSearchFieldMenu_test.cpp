/*
 * Drives the search field's menu model and its text formatter without any widget. Engines and
 * offered plug-ins go in as dictionaries, and the resulting menu is flattened by describe into
 * strings, so one comparison covers titles, tags, order and the check mark. Choosing an engine, by
 * call or through the menu, is followed through the current name, its URL and the change callback.
 * The last test covers the formatter, which turns control characters into blanks.
 */
#include "browser/search/WebSearchFieldMenu.h"

#include "location/SearchEngineManager.h"
#include "platform/Localization.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

Value engine(const std::string& name, const std::string& url)
{
    return Value::dictionary({{kWebSearchEngineNameKey, Value(name)}, {kWebSearchEngineURLKey, Value(url)}});
}
Value plugin(const std::string& name, const std::string& url)
{
    return Value::dictionary({{kWebSearchPluginNameKey, Value(name)}, {kWebSearchPluginURLKey, Value(url)},
                              {kWebSearchPluginMIMETypeKey, Value("application/opensearchdescription+xml")}});
}
// "title/tag" per item, "-tag" for separators, "*" marks the checked item.
std::vector<std::string> describe(const Menu& m)
{
    std::vector<std::string> out;
    for (const auto& item : m.items())
        out.push_back(item->isSeparatorItem() ? "-" + std::to_string(item->tag())
                                              : item->title() + "/" + std::to_string(item->tag()) +
                                                    (item->state() == ControlState::On ? "*" : ""));
    return out;
}

} // namespace

TEST(WebSearchFieldMenu, EnginesChecksAndChoices)
{
    // Declared before the menu that is given its address, so it is destroyed after it.
    MenuCallbackTarget window;
    WebSearchFieldMenu field(&window);
    std::vector<std::string> placeholders;
    // Registered before the first engine list is set, because setting that list already reports
    // "A".
    field.setCurrentEngineChanged([&](const std::string& name) { placeholders.push_back(name); });
    field.setSearchEngines({engine("A", "https://a/?q=%s"), engine("B", "https://b/?q=%s"), engine("C", "https://c/?q=%s")});
    // The titles are looked up rather than written out, so the comparison doesn't depend on the
    // language in use. Both commands carry tag 0.
    const std::string manage = localizedString("ManageSearchEnginesMenuItem") + "/0";
    const std::string find = localizedString("FindSearchEnginesMenuItem") + "/0";
    EXPECT_EQ(describe(field.menu()), (std::vector<std::string>{"A/100*", "B/100", "C/100", "-101", manage, find}));
    EXPECT_EQ(field.currentSearchURL(), "https://a/?q=%s");
    field.setCurrentSearchEngine("C");
    // An unknown name is ignored: "C" stays current and the callback isn't called, which is why
    // "Missing" is absent from the names recorded below.
    field.setCurrentSearchEngine("Missing");
    EXPECT_EQ(field.currentSearchEngine(), "C");
    // Choosing from the menu.
    EXPECT_TRUE(field.menu().performActionForItemAtIndex(1));
    EXPECT_EQ(field.currentSearchEngine(), "B");
    EXPECT_EQ(field.currentSearchURL(), "https://b/?q=%s");
    EXPECT_EQ(placeholders, (std::vector<std::string>{"A", "C", "B"}));
    // A new list replaces the engines and makes its first one current.
    field.setSearchEngines({engine("D", "https://d/?q=%s")});
    EXPECT_EQ(describe(field.menu()), (std::vector<std::string>{"D/100*", "-101", manage, find}));
    // Index 2 is the manage command, after "D" at 0 and the separator at 1. Its target is the
    // object passed to the constructor.
    EXPECT_EQ(field.menu().itemAtIndex(2)->target(), &window);
}

TEST(WebSearchFieldMenu, OfferedPluginsAreListedAboveTheCommands)
{
    WebSearchFieldMenu field;
    field.setSearchEngines({engine("A", "https://a/?q=%s")});
    const std::vector<Value> offered = {plugin("Wiki", "https://w/os.xml"), plugin("Installed", "https://i/os.xml")};
    // The predicate decides which plug-ins are listed. It returns false for the address of
    // "Installed", so only "Wiki" gets an item.
    const bool listed = field.setDetectedSearchPlugins(
        offered, [](const Value& p) { return p.get(kWebSearchPluginURLKey).asString() != "https://i/os.xml"; });
    EXPECT_TRUE(listed);
    std::string title = localizedString("InstallSearchPluginMenuItem");
    // Fills the two-character placeholder in the localized title. A title without "%@" would make
    // replace throw, since find would return npos.
    title.replace(title.find("%@"), 2, "Wiki");
    auto items = describe(field.menu());
    // Six items: the engine, a separator, the plug-in, a second separator and the two commands.
    // The assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[1], "-102");
    EXPECT_EQ(items[2], title + "/102");
    EXPECT_EQ(items[3], "-101");
    EXPECT_EQ(field.menu().itemAtIndex(2)->action(), "installSearchPlugin:");
    EXPECT_EQ(field.menu().itemAtIndex(2)->representedValue().get(kWebSearchPluginNameKey).asString(), "Wiki");
    EXPECT_TRUE(field.hasDetectedSearchPlugins());
    // A page with none removes items and badge.
    EXPECT_FALSE(field.setDetectedSearchPlugins({}));
    EXPECT_EQ(describe(field.menu()).size(), 4u);
    EXPECT_FALSE(field.hasDetectedSearchPlugins());
}

TEST(WebSearchFieldMenu, ControlCharactersBecomeOneBlank)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // A run of control characters gives one blank, so "\r\n\t" shrinks from three characters to
    // one. A lone line break still leaves a blank, and 0x7f counts as a control character while
    // the UTF-8 bytes of "é" and "ü" stay untouched.
    for (const Case& c : {Case{"plain words", "plain words"}, Case{"two\nlines", "two lines"},
                          Case{"crlf\r\n\tand tab", "crlf and tab"}, Case{"\n", " "}, Case{"é\x7f" "ü", "é ü"}}) {
        EXPECT_EQ(WebSearchFormatter::stringByReplacingControlCharacters(c.in), c.out);
        std::string replacement;
        // Text is valid exactly when cleaning leaves it unchanged; the replacement is checked only
        // for refused text.
        EXPECT_EQ(WebSearchFormatter::isPartialStringValid(c.in, &replacement), c.in == c.out);
        if (c.in != c.out)
            EXPECT_EQ(replacement, c.out);
    }
}
