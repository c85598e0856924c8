/*
 * Runs compiled cookie and ad rules against real web views and a loopback server, judging them by
 * what a page shows or by the Cookie header a request carried. Rule text comes from the encode
 * functions, the installer compiles it, and `apply` puts the result into the views registered with
 * it. The last case drives the shared rules object instead, which rebuilds its lists when
 * preferences change and holds page loads until the cookie list is current. Compilation answers
 * through a callback, so steps that depend on a list run the loop until it has arrived.
 */
#include "web/policy/QVContentRules.h"
#include "web/policy/QVPermission.h"
#include "web/policy/ui/QVContentRuleInstaller.h"

#include "profile/PreferenceManager.h"
#include "platform/RunLoop.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Compiles a list with the installer and waits until it is installed.
bool install(QVContentRuleInstaller& installer, const std::string& identifier, const std::string& json)
{
    // Two flags are needed because a failed compilation also calls back: `done` ends the wait
    // early and `ok` tells the two outcomes apart. A timeout after 20 seconds gives false as well.
    bool done = false, ok = false;
    installer.compile(identifier, json, [&](QVContentRules::CompiledList list, const std::string& error) {
        done = true;
        ok = bool(list);
        if (list)
            installer.apply(identifier, list);
        else
            ADD_FAILURE() << error;
    });
    return RunLoop::runUntil([&] { return done; }, 20) && ok;
}

// Keeps two results apart that would otherwise look alike: "<no request>" means the server was
// never asked for the path, while "" means it was asked without cookies. Tests that expect ""
// therefore also prove that the load got through.
std::string cookieSeen(test::LoopbackServer& server, const std::string& path)
{
    auto requests = server.requestsFor(path);
    if (requests.empty())
        return "<no request>";
    // The server remembers requests of earlier loads, and /check is loaded many times in one test,
    // so only the last one shows the effect of the current rules.
    return requests.back().header("Cookie").value_or("");
}

} // namespace

TEST(QVContentRulesWeb, CookieRulesBlockAndAllowByPermission)
{
    test::LoopbackServer server;
    server.handle("/set", test::HttpResponse{200, {{"Set-Cookie", "a=1; Path=/"}}, "<title>set</title>"});
    server.handle("/check", test::HttpResponse{200, {}, "<title>check</title>"});
    server.handle("/pixel", test::HttpResponse{200, {}, "x", "image/gif"});
    server.handle("/embed", [&](const test::HttpRequest&) {
        return test::HttpResponse{200, {}, "<title>embed</title><img src=\"" + server.url("/pixel") + "\">"};
    });

    // The view is registered before any list exists, so each later `install` under the same
    // identifier has to replace the rules in a view that is already open.
    QVContentRuleInstaller installer(test::makeTempDir("rules"));
    test::WebViewWindow web;
    installer.registerUserContentManager(webkit_web_view_get_user_content_manager(web.view()));
    using P = QVPermission;
    const char* id = QVContentRules::kCookieRulesIdentifier;

    // The placeholder list changes nothing.
    ASSERT_TRUE(install(installer, id, QVContentRules::encodeCookieRules(0, {})));
    // This is the only visit to /set. Later expectations of "a=1" therefore also prove that
    // blocking held the cookie back without deleting it from the store.
    ASSERT_TRUE(web.loadAndWait(server.url("/set")));
    ASSERT_TRUE(web.loadAndWait(server.url("/check")));
    EXPECT_EQ(cookieSeen(server, "/check"), "a=1");

    // Denied for the host: the stored cookie is not sent.
    ASSERT_TRUE(install(installer, id, QVContentRules::encodeCookieRules(0, {P("127.0.0.1", "cookie", QVPermissionDeny)})));
    ASSERT_TRUE(web.loadAndWait(server.url("/check")));
    EXPECT_EQ(cookieSeen(server, "/check"), "");

    // Allow-for-session blocks like deny.
    ASSERT_TRUE(install(installer, id, QVContentRules::encodeCookieRules(0, {P("127.0.0.1", "cookie", QVPermissionAllowForSession)})));
    ASSERT_TRUE(web.loadAndWait(server.url("/check")));
    EXPECT_EQ(cookieSeen(server, "/check"), "");

    // Blocking everything but an allowed site keeps that site's cookies.
    ASSERT_TRUE(install(installer, id, QVContentRules::encodeCookieRules(2, {P("127.0.0.1", "cookie", QVPermissionAllow)})));
    ASSERT_TRUE(web.loadAndWait(server.url("/check")));
    EXPECT_EQ(cookieSeen(server, "/check"), "a=1");
    // The same policy without the entry must block again, which shows that the cookie above was
    // sent because of the exception and not because the policy had no effect.
    ASSERT_TRUE(install(installer, id, QVContentRules::encodeCookieRules(2, {})));
    ASSERT_TRUE(web.loadAndWait(server.url("/check")));
    EXPECT_EQ(cookieSeen(server, "/check"), "");

    // Only from the originating server: first-party loads keep them, a third-party
    // image request from another site does not send them.
    ASSERT_TRUE(install(installer, id, QVContentRules::encodeCookieRules(1, {})));
    ASSERT_TRUE(web.loadAndWait(server.url("/check")));
    EXPECT_EQ(cookieSeen(server, "/check"), "a=1");
    // The page is loaded under the localhost name while its image points to `server.url`, so one
    // server plays two sites and the image counts as third-party.
    ASSERT_TRUE(web.loadAndWait(server.localhostURL("/embed")));
    // Without this wait the image might not have been asked for yet, and `cookieSeen` would return
    // "<no request>" instead of the empty header.
    ASSERT_TRUE(RunLoop::runUntil([&] { return server.requestCount("/pixel") > 0; }, 10));
    EXPECT_EQ(cookieSeen(server, "/pixel"), "");
}

TEST(QVContentRulesWeb, AdRulesHideElementsAndLateViewsGetTheLists)
{
    test::LoopbackServer server;
    server.handle("/ads", test::HttpResponse{200, {}, "<title>ads</title><div class=\"ad-banner\" id=a>ad</div><p id=p>text</p>"});
    QVContentRuleInstaller installer(test::makeTempDir("rules"));
    // No view is registered yet, so the installer has to keep the applied list for views that come
    // later.
    ASSERT_TRUE(install(installer, QVContentRules::kAdBlockRulesIdentifier,
                        QVContentRules::encodeAdBlockRules(true, [] { return QVContentRules::adBlockStylesheet(""); })));

    // A view registered after the compilation receives the installed list.
    test::WebViewWindow web;
    installer.registerUserContentManager(webkit_web_view_get_user_content_manager(web.view()));
    ASSERT_TRUE(web.loadAndWait(server.url("/ads")));
    // Reads the computed style, which includes the effect of the hiding rules. If the script gives
    // no value the result is "?", which matches neither "none" nor "block".
    auto display = [&](const char* id) {
        return web.runJavaScript(std::string("getComputedStyle(document.getElementById('") + id + "')).display").value_or("?");
    };
    EXPECT_EQ(display("a"), "none");
    EXPECT_EQ(display("p"), "block");

    // Turned off: the placeholder replaces the hiding rules.
    ASSERT_TRUE(install(installer, QVContentRules::kAdBlockRulesIdentifier, QVContentRules::encodeAdBlockRules(false, {})));
    // The page is loaded afresh, so the div is styled under the replaced list and shows its
    // default display again.
    ASSERT_TRUE(web.loadAndWait(server.url("/ads")));
    EXPECT_EQ(display("a"), "block");
}

TEST(QVContentRulesWeb, LoadsWaitForTheCurrentCookieList)
{
    QVContentRuleInstaller installer(test::makeTempDir("rules"));
    auto& rules = QVContentRules::sharedContentRules();
    // This object is shared by the whole process while the installer lives only in this test, so
    // the pointer set here is taken back at the end.
    rules.setCompiler(&installer);
    EXPECT_FALSE(rules.cookieRulesReady());
    ASSERT_TRUE(RunLoop::runUntil([&] { return rules.cookieRulesReady(); }, 20));

    // Two changes in one turn: one rebuild, and a load asked meanwhile waits for it.
    auto& prefs = PreferenceManager::sharedInstance();
    prefs.setPref(kParunPrefCookieDefaultAcceptPolicy, std::int32_t(2));
    prefs.setPref(kParunPrefBlockAds, true);
    std::vector<bool> answers;
    // False means the list is not current and the callback is kept for later. True means the load
    // may go on at once and the callback is not used, as the check with `ADD_FAILURE` below relies
    // on.
    EXPECT_FALSE(rules.prepareCookieRules([&](bool ok) { answers.push_back(ok); }));
    EXPECT_FALSE(rules.prepareCookieRules([&](bool ok) { answers.push_back(ok); }));
    ASSERT_TRUE(RunLoop::runUntil([&] { return answers.size() == 2; }, 20));
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    // Policy 2 without exceptions gives exactly one rule that matches every address. Comparing the
    // whole text shows that the list in place is the one built after the change.
    EXPECT_EQ(rules.installedRules(QVContentRules::kCookieRulesIdentifier),
              R"([{"action":{"type":"block-cookies"},"trigger":{"url-filter":".*"}}])");
    EXPECT_TRUE(RunLoop::runUntil([&] {
        return rules.installedRules(QVContentRules::kAdBlockRulesIdentifier).find("css-display-none") != std::string::npos;
    }, 20));
    EXPECT_TRUE(rules.prepareCookieRules([](bool) { ADD_FAILURE() << "ready lists call nothing"; }));

    // A change that leaves the cookie text alone releases loads without compiling.
    prefs.setPref(kParunPrefCookieDefaultAcceptPolicy, std::int32_t(2));
    bool released = false;
    // Still false although the policy was 2 before: the change has to be looked at first, and the
    // waiting load is answered with true once the text proves equal.
    EXPECT_FALSE(rules.prepareCookieRules([&](bool ok) { released = ok; }));
    ASSERT_TRUE(RunLoop::runUntil([&] { return released; }, 5));

    rules.setCompiler(nullptr);
}
