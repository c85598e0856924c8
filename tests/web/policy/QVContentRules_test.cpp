/*
 * Checks the content rules from their source to the moment a page load may go on. The first tests
 * turn cookie permissions and ad-blocking stylesheets into rule lists and compare them with exact
 * expected results, since the order of the rules decides what they do. The last test puts an
 * engine whose answers it holds back into the shared rule store, and changes the cookie preference
 * to see when waiting loads are released. Store and preferences are shared by the whole process,
 * so that test takes its engine out again and clears the preference at the end.
 */
#include "web/policy/QVAdBlockRules.h"
#include "web/policy/QVContentRules.h"
#include "web/policy/QVPermission.h"

#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/TestEnvironment.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace orvane;
using nlohmann::json;

namespace {

// What a list contains when there is nothing to block: one rule whose pattern asks for a made-up
// scheme, so the list is valid and not empty but matches no page.
const std::string kPlaceholder = R"([{"action":{"type":"block-cookies"},"trigger":{"url-filter":"^orvane-no-match:"}}])";

// Builds the text expected for one host rule. Dumping the pattern as JSON adds the quotes and
// doubles the backslashes, and "action" stands before "trigger" because the encoder's output has
// its keys in alphabetical order. The pattern comes from hostPattern itself, so its exact form is
// checked separately, against literal texts.
std::string rule(const std::string& host, const std::string& type)
{
    return R"({"action":{"type":")" + type + R"("},"trigger":{"url-filter":)" +
           json(QVContentRules::hostPattern(host)).dump() + "}}";
}

// An engine that compiles and takes the accept policy only when the test says so.
struct HeldEngine : QVContentRules::Compiler {
    std::vector<std::function<void()>> compiles;
    std::vector<std::pair<bool, std::function<void()>>> policies; // refuse all, answer
    // Nothing is compiled: the call is kept together with its JSON text, and finishCompiles later
    // hands that text back as the finished list with an empty error.
    void compile(const std::string&, const std::string& json,
                 std::function<void(QVContentRules::CompiledList, const std::string&)> done) override
    {
        compiles.push_back([done, json] { done(std::make_shared<std::string>(json), ""); });
    }
    void apply(const std::string&, const QVContentRules::CompiledList&) override {}
    void applyAcceptPolicy(bool refuseAll, std::function<void()> applied) override
    {
        policies.emplace_back(refuseAll, std::move(applied));
    }
    // Takes the waiting calls out before it runs them, because a callback may ask for another
    // compile. That one goes into the emptied queue and waits for the next call, instead of
    // changing the vector during the loop.
    void finishCompiles()
    {
        auto pending = std::move(compiles);
        compiles.clear();
        for (auto& c : pending)
            c();
    }
    // Answers the policy asks up to `count` (all by default), oldest first.
    void answerPolicies(size_t count = size_t(-1))
    {
        // The default count is the largest size_t, which this cuts down to the number waiting.
        // With two asks waiting and a count of 1, the older is answered and the newer stays.
        count = std::min(count, policies.size());
        std::vector<std::pair<bool, std::function<void()>>> pending(policies.begin(), policies.begin() + long(count));
        // Removed before the answers are given, so that an ask made by a callback is kept and not
        // mixed with these.
        policies.erase(policies.begin(), policies.begin() + long(count));
        for (auto& p : pending)
            p.second();
    }
};

} // namespace

TEST(QVContentRules, CookieListGoldenTexts)
{
    using P = QVPermission;
    // Nothing to block: the placeholder alone, also for an unreadable preference.
    EXPECT_EQ(QVContentRules::encodeCookieRules(0, {}), kPlaceholder);
    EXPECT_EQ(QVContentRules::encodeCookieRules(std::nullopt, {}), kPlaceholder);
    // Neither the policy 7 nor the permission value 5 is known, and the second permission has no
    // host. All three are passed over without spoiling the list.
    EXPECT_EQ(QVContentRules::encodeCookieRules(7, {P("x.com", "cookie", 5), P("", "cookie", 2)}), kPlaceholder);

    // Policy 2 blocks cookies everywhere, policy 1 only on third-party loads.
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

// ruleHost gives lower-case ASCII, with international names in their xn-- form. It gives no value
// for hosts with spaces, slashes, brackets, colons or stars, which could otherwise change the
// meaning of the pattern built from them.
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

// Only hiding declarations and, inside a domain block, un-hiding ones become rules. Selectors lose
// ":link" and empty entries, so "a:link, .ad ,, #banner" ends as "a, .ad, #banner". The un-hiding
// rule comes last, even after the global one, as it acts on the rules before it. A rule whose
// brace is never closed, like .b in the case of unmatched braces, gives nothing.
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

// Selectors are joined in the order of the stylesheet, fifty to a rule: 120 of them give 50, 50
// and 20, and the last rule starts at .s100.
TEST(QVAdBlockRules, CutsHidingRulesIntoRunsOfFifty)
{
    std::string css;
    for (int i = 0; i < 120; ++i)
        css += ".s" + std::to_string(i) + " { display: none }\n";
    json rules = QVAdBlockRules::contentRulesForStylesheet(css);
    ASSERT_EQ(rules.size(), 3u);
    // Selectors in one rule are separated by commas and these contain none of their own, so there
    // is one more selector than commas.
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
    // The stylesheet is passed as a function so that it is read only when blocking is on; the flag
    // would show a read that wasn't needed.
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
    // The user's file is added after the base list with one line break between them, so its rules
    // come later.
    test::writeFile(Paths::join(test::profileDir(), "user_ad_blocking.css"), ".mine { display: none }");
    EXPECT_EQ(QVContentRules::adBlockStylesheet(test::profileDir()), base + "\n.mine { display: none }");
    // These bytes are not valid UTF-8. The user's file is then left out as a whole, and the base
    // list still works.
    test::writeFile(Paths::join(test::profileDir(), "user_ad_blocking.css"), "\xff\xfe bad");
    EXPECT_EQ(QVContentRules::adBlockStylesheet(test::profileDir()), base);
}

// The engine's network process takes the accept policy on another channel than
// the load that follows: a load must wait for the policy as well as for the list,
// whichever comes last, or it may reach the network process before the policy
// and have the server's cookies refused after the user accepted them again.
TEST(QVContentRules, LoadsWaitForTheEnginesAcceptPolicyAsWellAsTheList)
{
    auto& prefs = PreferenceManager::sharedInstance();
    auto& rules = QVContentRules::sharedContentRules();
    // Both directions of the change are tried with both orders of the two answers, as neither
    // answer alone may let a load go.
    struct Case {
        const char* name;
        std::int32_t from, to;
        bool policyFirst;
    };
    const Case cases[] = {
        {"cookies accepted again, the list installed first", kCookieAcceptNone, kCookieAcceptAll, false},
        {"cookies accepted again, the policy taken first", kCookieAcceptNone, kCookieAcceptAll, true},
        {"cookies refused, the list installed first", kCookieAcceptAll, kCookieAcceptNone, false},
        {"cookies refused, the policy taken first", kCookieAcceptAll, kCookieAcceptNone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.setPref(kParunPrefCookieDefaultAcceptPolicy, c.from);
        HeldEngine engine;
        // Putting in an engine makes the store ask it for the list and the policy. Both are
        // answered here, so each case starts from a settled state in which loads may go.
        rules.setCompiler(&engine);
        engine.finishCompiles();
        engine.answerPolicies();
        ASSERT_TRUE(rules.cookieRulesReady());

        prefs.setPref(kParunPrefCookieDefaultAcceptPolicy, c.to);
        std::vector<bool> answers;
        // Called before the main loop has run, so the store has to know at once that its rules are
        // out of date. It returns false and keeps the callback until both answers are in.
        EXPECT_FALSE(rules.prepareCookieRules([&](bool ready) { answers.push_back(ready); }));
        // The new asks are made from the main loop, not inside setPref, so the loop has to run
        // before there is anything to answer.
        ASSERT_TRUE(RunLoop::runUntil([&] { return !engine.compiles.empty() && !engine.policies.empty(); }, 5));
        EXPECT_EQ(engine.policies.back().first, c.to == kCookieAcceptNone);
        if (c.policyFirst)
            engine.answerPolicies();
        else
            engine.finishCompiles();
        // Handles whatever is still waiting in the main loop without blocking, so a release that
        // came too early would already be in the answers.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        EXPECT_TRUE(answers.empty());
        EXPECT_FALSE(rules.cookieRulesReady());
        if (c.policyFirst)
            engine.finishCompiles();
        else
            engine.answerPolicies();
        // Compares the whole vector: the load must be released once, with true, and not once for
        // each of the two answers.
        EXPECT_EQ(answers, std::vector<bool>{true});
        EXPECT_TRUE(rules.cookieRulesReady());
        // The engine is a local object and the store holds only a pointer to it, so it must be
        // taken out before it is destroyed.
        rules.setCompiler(nullptr);
    }

    // Two changes: the answer to the first ask does not let loads go under the second.
    prefs.setPref(kParunPrefCookieDefaultAcceptPolicy, kCookieAcceptAll);
    HeldEngine engine;
    rules.setCompiler(&engine);
    engine.finishCompiles();
    engine.answerPolicies();
    prefs.setPref(kParunPrefCookieDefaultAcceptPolicy, kCookieAcceptNone);
    // Waits until the first change has really been asked. Changed back sooner, the preference
    // might lead to one ask only, and there would be no older answer to test with.
    ASSERT_TRUE(RunLoop::runUntil([&] { return engine.policies.size() == 1; }, 5));
    prefs.setPref(kParunPrefCookieDefaultAcceptPolicy, kCookieAcceptAll);
    ASSERT_TRUE(RunLoop::runUntil([&] { return engine.policies.size() == 2; }, 5));
    bool released = false;
    EXPECT_FALSE(rules.prepareCookieRules([&](bool ready) { released = ready; }));
    engine.finishCompiles();
    // Answers the older ask, the one to refuse cookies. The list is ready by now, so only the
    // second policy ask still holds the load back.
    engine.answerPolicies(1);
    EXPECT_FALSE(released);
    engine.answerPolicies();
    EXPECT_TRUE(released);
    // Taken out before the engine goes away, and before the preference is cleared, so that this
    // change no longer reaches it.
    rules.setCompiler(nullptr);
    prefs.clearPref(kParunPrefCookieDefaultAcceptPolicy);
}
