/*
 * Runs searchAddressFor and decideTypedText on plain strings, with no window or server. The first
 * test walks a table of queries, templates and page addresses and compares the finished search
 * address. The second passes decideTypedText its keyword lookup and address check as lambdas, so
 * each outcome depends only on the text, the destination and the flags given in the call.
 */
#include "browser/core/LinkPolicy.h"
#include "browser/search/SearchTemplate.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(SearchTemplate, FillsQueryAndDomain)
{
    // An expected value of nullopt means that there is no address to open, which is a different
    // result from an empty string.
    struct Case { const char* query; const char* templ; const char* page; std::optional<std::string> expected; };
    const Case cases[] = {
        {"a & b", "https://s.test/?q=%s", "https://page.test/x", "https://s.test/?q=a%20%26%20b"},
        {"x", "https://s.test/?q=%s site:%d", "https://www.page.test/x", "https://s.test/?q=x site:www.page.test"},
        // On an internal page the site restriction goes.
        {"x", "https://s.test/?q=%s site:%d", "about:blank", "https://s.test/?q=x"},
        {"ü~._-", "https://s.test/?q=%s", "", "https://s.test/?q=%C3%BC~._-"},
        // An empty query opens the engine's site; without a host nothing.
        {"", "https://s.test/search?q=%s", "https://page.test/", "https://s.test/"},
        {"", "http://127.0.0.1:8123/find?q=%s", "https://page.test/", "http://127.0.0.1:8123/"},
        {"", "q=%s", "https://page.test/", std::nullopt},
        {"x", "", "https://page.test/", std::nullopt},
        // %d without a host in the page becomes empty.
        {"x", "https://s.test/?q=%s&d=%d", "file:///tmp/a", "https://s.test/?q=x&d="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchAddressFor(c.query, c.templ, c.page), c.expected) << c.query << " / " << c.templ;
}

TEST(SearchTemplate, TypedTextRoad)
{
    // The lookup has three outcomes: several addresses for a group, one address for a keyword with
    // an argument, and nullopt for text that is no keyword.
    auto keywords = [](const std::string& text) -> std::optional<std::vector<std::string>> {
        if (text == "news")
            return std::vector<std::string>{"https://a.test/", "https://b.test/", "https://c.test/"};
        if (text.rfind("w ", 0) == 0)
            return std::vector<std::string>{"https://wiki.test/?s=" + text.substr(2)};
        return std::nullopt;
    };
    auto looksLikeAddress = [](const std::string& t) { return t.find('.') != std::string::npos || t.find(':') != std::string::npos; };

    // The lookup matches "news" exactly, so the padded text yields a group only if the blanks are
    // stripped before the lookup is asked.
    auto d = decideTypedText("  \tnews  ", kDestinationCurrentTab, keywords, true, true, looksLikeAddress);
    EXPECT_EQ(d.kind, TypedTextDecision::Kind::OpenGroup);
    EXPECT_EQ(d.addresses.size(), 3u);
    EXPECT_TRUE(d.reuseFromFirst);
    EXPECT_TRUE(d.allowPopups);
    // Same keyword, other destination: only the current tab lets the group's first address take
    // over an existing tab.
    d = decideTypedText("news", kDestinationNewTab, keywords, true, true, looksLikeAddress);
    EXPECT_FALSE(d.reuseFromFirst);
    d = decideTypedText("news", kDestinationNewWindow, keywords, true, true, looksLikeAddress);
    EXPECT_FALSE(d.reuseFromFirst);

    d = decideTypedText("w kiwi", kDestinationCurrentTab, keywords, true, true, looksLikeAddress);
    EXPECT_EQ(d.kind, TypedTextDecision::Kind::OpenAddress);
    EXPECT_EQ(d.addresses, std::vector<std::string>{"https://wiki.test/?s=kiwi"});
    EXPECT_TRUE(d.allowPopups);

    // Enhanced mode: plain words search, a dotted host loads.
    d = decideTypedText("two words", kDestinationCurrentTab, keywords, true, true, looksLikeAddress);
    EXPECT_EQ(d.kind, TypedTextDecision::Kind::Search);
    EXPECT_EQ(d.text, "two words");
    d = decideTypedText("example.org", kDestinationCurrentTab, keywords, true, true, looksLikeAddress);
    EXPECT_EQ(d.kind, TypedTextDecision::Kind::OpenAddress);
    // Popups are allowed for addresses that came from a keyword, as above, but not for an address
    // typed directly.
    EXPECT_FALSE(d.allowPopups);
    // Classic mode: everything goes to the web view as an address.
    d = decideTypedText("two words", kDestinationCurrentTab, keywords, true, false, looksLikeAddress);
    // Only the fifth argument differs from the earlier "two words" call, which gave Search.
    EXPECT_EQ(d.kind, TypedTextDecision::Kind::OpenAddress);
    // Blank text opens nothing.
    d = decideTypedText(" \t ", kDestinationCurrentTab, keywords, true, true, looksLikeAddress);
    EXPECT_EQ(d.kind, TypedTextDecision::Kind::Nothing);
}
