#include "web/policy/QVAdBlockRules.h"
#include "web/policy/QVContentRules.h"
#include "web/policy/QVPermission.h"

#include "platform/Paths.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;
using nlohmann::json;

namespace {

const std::string kPlaceholder = R"([{"action":{"type":"block-cookies"},"trigger":{"url-filter":"^orvane-no-match:"}}])";

std::string rule(const std::string& host, const std::string& type)
{
    return R"({"action":{"type":")" + type + R"("},"trigger":{"url-filter":)" +
           json(QVContentRules::hostPattern(host)).dump() + "}}";
}

} // namespace

TEST(QVContentRules, CookieListGoldenTexts)
{
    using P = QVPermission;
    // Nothing to block: the placeholder alone, also for an unreadable preference.
    EXPECT_EQ(QVContentRules::encodeCookieRules(0, {}), kPlaceholder);
    EXPECT_EQ(QVContentRules::encodeCookieRules(std::nullopt, {}), kPlaceholder);
    EXPECT_EQ(QVContentRules::encodeCookieRules(7, {P("x.com", "cookie", 5), P("", "cookie", 2)}), kPlaceholder);

    EXPECT_EQ(QVContentRules::encodeCookieRules(2, {}),
              R"([{"action":{"type":"block-cookies"},"trigger":{"url-filter":".*"}}])");
    EXPECT_EQ(QVContentRules::encodeCookieRules(1, {}),
              R"([{"action":{"type":"block-cookies"},"trigger":{"load-type":["third-party"],"url-filter":".*"}}])");

    // The host pattern escapes dots; the whole text is compact JSON with escaped backslashes.
    EXPECT_EQ(QVContentRules::hostPattern("a-b.example.com"),
              "^[a-z]+://([^/@]*@)?([^/@:]*\\.)?a-b\\.example\\.com(:[0-9]+)?/");
    EXPECT_EQ(QVContentRules::encodeCookieRules(2, {P("Good.Example.com", "cookie", 1)}),
              R"([{"action":{"type":"block-cookies"},"trigger":{"url-filter":".*"}},)"
              R"({"action":{"type":"ignore-previous-rules"},"trigger":{"url-filter":"^[a-z]+://([^/@]*@)?([^/@:]*\\.)?good\\.example\\.com(:[0-9]+)?/"}}])");

    // Parents come first so the more specific host wins; allow-for-session blocks.
    EXPECT_EQ(QVContentRules::encodeCookieRules(0, {P("sub.example.com", "cookie", 1), P("example.com", "cookie", 2),
                                                    P("s.example.org", "cookie", 8)}),
              "[" + rule("example.com", "block-cookies") + "," + rule("sub.example.com", "ignore-previous-rules") + "," +
                  rule("s.example.org", "block-cookies") + "]");
}

TEST(QVContentRules, HostsAreWrittenInTheFormTheCompilerAccepts)
{
    EXPECT_EQ(QVContentRules::ruleHost("WWW.Example.COM"), "www.example.com");
    EXPECT_EQ(QVContentRules::ruleHost("bücher.de"), "xn--bcher-kva.de");
    EXPECT_EQ(QVContentRules::ruleHost("127.0.0.1"), "127.0.0.1");
    for (const char* bad : {"", "exa mple.com", "a/b", "x]y", "::1", "a*b.com"})
        EXPECT_FALSE(QVContentRules::ruleHost(bad)) << bad;
    // A bad host is skipped; the rest of the list stays.
    EXPECT_EQ(QVContentRules::encodeCookieRules(0, {QVPermission("a(b).com", "cookie", 2), QVPermission("ok.com", "cookie", 2)}),
              "[" + rule("ok.com", "block-cookies") + "]");
}

TEST(QVAdBlockRules, ConvertsStylesheets)
{
    struct Case {
        const char* name;
        std::string css;
        json rules;
    } cases[] = {
        {"comments, :link and selector lists",
         "/* .gone { display:none } */ a:link, .ad ,, #banner { display : none }\n.keep { display: block }",
         json::parse(R"([{"trigger":{"url-filter":".*"},"action":{"type":"css-display-none","selector":"a, .ad, #banner"}}])")},
        {"domain block with hiding and un-hiding",
         "@-moz-document domain(news.example) { .x, .y { display:none } .z { display:inline } }\n.global{display:none}",
         json::parse(R"([
            {"trigger":{"url-filter":".*","if-domain":["*news.example"]},"action":{"type":"css-display-none","selector":".x, .y"}},
            {"trigger":{"url-filter":".*"},"action":{"type":"css-display-none","selector":".global"}},
            {"trigger":{"url-filter":".*","if-domain":["*news.example"]},"action":{"type":"ignore-previous-rules"}}])")},
        {"un-hiding outside a domain block adds nothing", ".a { display: block } .b { display: inline }", json::array()},
        {"a document block without a domain hides everywhere", "@-moz-document url-prefix(http://x/) { .p { display:none } }",
         json::parse(R"([{"trigger":{"url-filter":".*"},"action":{"type":"css-display-none","selector":".p"}}])")},
        {"hiding is case-sensitive", ".a { DISPLAY: NONE }", json::array()},
        {"unmatched braces end the level", "} .a { display:none } .b { display:none", 
         json::parse(R"([{"trigger":{"url-filter":".*"},"action":{"type":"css-display-none","selector":".a"}}])")},
        {"a domain without an ASCII form drops its block", "@-moz-document domain(bad domain) { .q { display:none } }", json::array()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVAdBlockRules::contentRulesForStylesheet(c.css), c.rules) << c.name;
}

TEST(QVAdBlockRules, CutsHidingRulesIntoRunsOfFifty)
{
    std::string css;
    for (int i = 0; i < 120; ++i)
        css += ".s" + std::to_string(i) + " { display: none }\n";
    json rules = QVAdBlockRules::contentRulesForStylesheet(css);
    ASSERT_EQ(rules.size(), 3u);
    auto count = [](const json& r) {
        std::string s = r["action"]["selector"];
        return 1 + std::count(s.begin(), s.end(), ',');
    };
    EXPECT_EQ(count(rules[0]), 50);
    EXPECT_EQ(count(rules[1]), 50);
    EXPECT_EQ(count(rules[2]), 20);
    EXPECT_EQ(rules[2]["action"]["selector"], ".s100, .s101, .s102, .s103, .s104, .s105, .s106, .s107, .s108, .s109, "
                                              ".s110, .s111, .s112, .s113, .s114, .s115, .s116, .s117, .s118, .s119");
}

TEST(QVAdBlockRules, ListIsThePlaceholderWhileOff)
{
    bool read = false;
    EXPECT_EQ(QVContentRules::encodeAdBlockRules(false, [&] { read = true; return std::string(".a{display:none}"); }), kPlaceholder);
    EXPECT_FALSE(read);
    EXPECT_EQ(QVContentRules::encodeAdBlockRules(true, [] { return std::string(".a{display:none}"); }),
              R"([{"action":{"selector":".a","type":"css-display-none"},"trigger":{"url-filter":".*"}}])");
}

TEST(QVAdBlockRules, UserStylesheetFollowsTheBaseOne)
{
    std::string base = QVContentRules::adBlockStylesheet("");
    EXPECT_FALSE(base.empty()) << "the default list ships with the program";
    EXPECT_FALSE(QVAdBlockRules::contentRulesForStylesheet(base).empty());
    test::writeFile(Paths::join(test::profileDir(), "user_ad_blocking.css"), ".mine { display: none }");
    EXPECT_EQ(QVContentRules::adBlockStylesheet(test::profileDir()), base + "\n.mine { display: none }");
    test::writeFile(Paths::join(test::profileDir(), "user_ad_blocking.css"), "\xff\xfe bad");
    EXPECT_EQ(QVContentRules::adBlockStylesheet(test::profileDir()), base);
}
