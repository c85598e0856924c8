// "Accept no cookies" through the real browser view: neither the server's cookies
// nor those a page script sets are kept, and both come back when the preference
// changes again.

#include "web/WebViewTestSupport.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

std::string cookieHeader(LoopbackServer& server, const std::string& path)
{
    auto requests = server.requestsFor(path);
    return requests.empty() ? "<no request>" : requests.back().header("Cookie").value_or("");
}

// Every cookie the view's network session holds, as "name=value" in a sorted list.
std::vector<std::string> storedCookies(WebKitWebView* view, const std::string& url)
{
    WebKitCookieManager* manager = webkit_network_session_get_cookie_manager(webkit_web_view_get_network_session(view));
    struct Result {
        bool done = false;
        std::vector<std::string> names;
    } result;
    webkit_cookie_manager_get_cookies(manager, url.c_str(), nullptr, [](GObject* source, GAsyncResult* r, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), r, nullptr);
        for (GList* l = list; l; l = l->next)
            out->names.push_back(std::string(soup_cookie_get_name(static_cast<SoupCookie*>(l->data))) + "=" +
                                 soup_cookie_get_value(static_cast<SoupCookie*>(l->data)));
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        out->done = true;
    }, &result);
    RunLoop::runUntil([&] { return result.done; }, 5);
    std::sort(result.names.begin(), result.names.end());
    return result.names;
}

} // namespace

TEST(CookieAcceptPolicy, NoCookiesMeansNoneFromTheServerNorFromPageScripts)
{
    LoopbackServer server;
    // The page gets a cookie from the server and sets one by script, then reads back what it has.
    server.handle("/set", HttpResponse{200, {{"Set-Cookie", "server=1; Path=/; Max-Age=3600"}},
                                       "<script>document.cookie = 'script=1; path=/; max-age=3600';"
                                       "document.title = 'set [' + document.cookie + ']';</script>"});
    server.handle("/check", HttpResponse{200, {}, "<script>document.title = 'check [' + document.cookie + ']';</script>"});
    auto& prefs = PreferenceManager::sharedInstance();
    prefs.setPref(kParunPrefCookieDefaultAcceptPolicy, kCookieAcceptNone);

    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/set")));
    EXPECT_TRUE(w.waitForTitle("set []")) << w.view->pageTitle();
    ASSERT_TRUE(w.load(server.url("/check")));
    EXPECT_TRUE(w.waitForTitle("check []")) << w.view->pageTitle();
    EXPECT_EQ(cookieHeader(server, "/check"), "");
    EXPECT_TRUE(storedCookies(w.view->webView(), server.url("/")).empty());

    // Accepting cookies again takes effect for both at once.
    prefs.setPref(kParunPrefCookieDefaultAcceptPolicy, kCookieAcceptAll);
    ASSERT_TRUE(w.load(server.url("/set")));
    EXPECT_TRUE(w.waitForTitle("set [server=1; script=1]", 5) || w.pageTitleIs("set [script=1; server=1]")) << w.view->pageTitle();
    ASSERT_TRUE(w.load(server.url("/check")));
    EXPECT_TRUE(w.waitForTitle("check [server=1; script=1]", 5) || w.pageTitleIs("check [script=1; server=1]")) << w.view->pageTitle();
    std::string sent = cookieHeader(server, "/check");
    EXPECT_NE(sent.find("server=1"), std::string::npos) << sent;
    EXPECT_NE(sent.find("script=1"), std::string::npos) << sent;
    EXPECT_EQ(storedCookies(w.view->webView(), server.url("/")), (std::vector<std::string>{"script=1", "server=1"}));

    // Refusing them again keeps the page from adding any, and the server gets none.
    prefs.setPref(kParunPrefCookieDefaultAcceptPolicy, kCookieAcceptNone);
    server.handle("/again", HttpResponse{200, {}, "<script>document.cookie = 'late=1; path=/; max-age=3600';"
                                                   "document.title = 'again';</script>"});
    ASSERT_TRUE(w.load(server.url("/again")));
    EXPECT_TRUE(w.waitForTitle("again")) << w.view->pageTitle();
    EXPECT_EQ(cookieHeader(server, "/again"), "");
    auto stored = storedCookies(w.view->webView(), server.url("/"));
    EXPECT_EQ(std::find(stored.begin(), stored.end(), "late=1"), stored.end());
    prefs.clearPref(kParunPrefCookieDefaultAcceptPolicy);
}
