// The predecessor's cookies, imported into a real WebKit cookie store, outlive a
// restart: a second network session on the same storage sends them.
#include "web/policy/QVCookieMigration.h"
#include "web/policy/ui/QVWebKitCookieStore.h"

#include "platform/FileUtil.h"
#include "platform/GRef.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/WebViewTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace orvane;

namespace {

// Creates the cookie database of a profile by running the given SQL as it stands. It returns void
// because the fatal ASSERT macros can only be used in such functions.
void makeCookieDatabase(const std::string& profile, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Paths::join(profile, "cookies.sqlite").c_str(), &db), SQLITE_OK);
    // SQLite fills this in only on failure, so it may still be null when the message is put
    // together, and streaming a null string has to be avoided.
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(db);
}

// A persistent network session keeping its cookies where the program keeps them.
GRef<WebKitNetworkSession> startSession(const std::string& data)
{
    // The constructor hands over a reference, which `adoptGRef` takes without adding another. The
    // session thus ends when its last holder goes, and the restart below depends on that.
    auto session = adoptGRef(webkit_network_session_new(data.c_str(), Paths::join(data, "cache").c_str()));
    // Without a persistent storage WebKit would keep the cookies in memory, and a second session
    // on the same directory would start empty.
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session.get()),
                                                 Paths::join(data, "cookies.db").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return session;
}

// Loads /check in a new view bound to the given session and returns the cookies that were sent.
// The session can only be chosen while the view is being constructed, hence `g_object_new` with
// the property.
std::string cookieHeaderSent(WebKitNetworkSession* session, test::LoopbackServer& server)
{
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
    test::WebViewWindow web(view);
    EXPECT_TRUE(web.loadAndWait(server.url("/check")));
    auto requests = server.requestsFor("/check");
    if (requests.empty())
        return "<no request>";
    // One server serves both passes and both runs, four loads of /check in all, so the last
    // request is the one just made.
    return requests.back().header("Cookie").value_or("");
}

} // namespace

TEST(QVCookieImportWeb, ImportedCookiesAreStillSentAfterARestart)
{
    test::LoopbackServer server;
    server.handle("/check", test::HttpResponse{200, {}, "<title>check</title>"});

    double now = Date::now().secondsSince1970;
    // Newer predecessor databases keep expiries in milliseconds, older ones in seconds.
    for (double unit : {1.0, 1000.0}) {
        SCOPED_TRACE(unit == 1 ? "seconds" : "milliseconds");
        // New directories for each pass keep the marker and the cookies of the first pass from
        // deciding the second.
        std::string profile = test::makeTempDir("profile");
        std::string data = test::makeTempDir("website-data");
        // Turns seconds into the unit under test: 1000 seconds become "1000" in the first pass and
        // "1000000" in the second.
        auto at = [&](double seconds) { return std::to_string(static_cast<long long>(seconds * unit)); };
        // One cookie has 30 days left and the other ran out an hour ago. A wrongly guessed unit
        // would shift both dates, so the header must be exactly "kept=1".
        makeCookieDatabase(profile,
                           "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT,"
                           " expiry INTEGER, isSecure INTEGER, isHttpOnly INTEGER);"
                           "INSERT INTO moz_cookies(name,value,host,path,expiry,isSecure,isHttpOnly) VALUES"
                           "('kept','1','127.0.0.1','/'," + at(now + 30 * 86400) + ",0,0),"
                           "('gone','1','127.0.0.1','/'," + at(now - 3600) + ",0,0);");

        {
            // The inner block stands for the first run: store and session are destroyed at its
            // end, before another session opens the same files.
            auto session = startSession(data);
            QVWebKitCookieStore store(session.get());
            QVCookieMigration::resetForTesting();
            bool imported = false;
            // A return of true means there is nothing to wait for and the callback stays unused.
            // Only after false will `imported` be set, so only then does the test wait.
            if (!QVCookieMigration::prepareStore(store, profile, [&] { imported = true; }))
                ASSERT_TRUE(RunLoop::runUntil([&] { return imported; }, 20));
            ASSERT_TRUE(FileUtil::fileExists(Paths::join(profile, QVCookieMigration::kMarkerFileName)));
            EXPECT_EQ(cookieHeaderSent(session.get(), server), "kept=1");
        }
        // The next run finds the marker and imports nothing: what it sends comes
        // from the store alone.
        RunLoop::runUntil([] { return false; }, 0.5);
        // Forgets what this process knows about the import, as a restart would. What is left to
        // decide the outcome is the marker in the profile.
        QVCookieMigration::resetForTesting();
        auto session = startSession(data);
        QVWebKitCookieStore store(session.get());
        EXPECT_TRUE(QVCookieMigration::prepareStore(store, profile, [] { ADD_FAILURE(); }));
        EXPECT_EQ(cookieHeaderSent(session.get(), server), "kept=1");
    }
    // The state is kept for the process, so it is cleared for tests that run later.
    QVCookieMigration::resetForTesting();
}

TEST(QVCookieImportWeb, LoadsAskedDuringTheImportRunAfterItAndTheStoreWinsAClash)
{
    test::LoopbackServer server;
    server.handle("/one", test::HttpResponse{200, {}, "<title>one</title>"});
    server.handle("/two", test::HttpResponse{200, {}, "<title>two</title>"});
    // The clash is added through the session of `first` only, yet `second` is expected to send it
    // too: the two windows rely on a common cookie store.
    test::BrowserWindow first, second;

    // The store already holds a newer "clash" of the same domain, path and name.
    WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(webkit_web_view_get_network_session(first.view->webView()));
    // This cookie lasts one hour and the imported one 30 days, so the store's value cannot win
    // merely by expiring later.
    SoupCookie* newer = soup_cookie_new("clash", "store", "127.0.0.1", "/", 3600);
    bool added = false;
    // The plus sign turns the lambda into the plain function pointer the C interface takes. Such a
    // lambda cannot capture, so the address of `added` travels as user data.
    webkit_cookie_manager_add_cookie(cookies, newer, nullptr, +[](GObject* o, GAsyncResult* r, gpointer done) {
        webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(o), r, nullptr);
        *static_cast<bool*>(done) = true;
    }, &added);
    soup_cookie_free(newer);
    // The cookie has to be in the store before the import begins, or there would be nothing to
    // clash with.
    ASSERT_TRUE(RunLoop::runUntil([&] { return added; }, 10));

    double now = Date::now().secondsSince1970;
    std::string expiry = std::to_string(static_cast<long long>(now + 30 * 86400));
    makeCookieDatabase(test::profileDir(),
                       "CREATE TABLE moz_cookies(id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT,"
                       " expiry INTEGER, isSecure INTEGER, isHttpOnly INTEGER);"
                       "INSERT INTO moz_cookies(name,value,host,path,expiry,isSecure,isHttpOnly) VALUES"
                       "('legacy','1','127.0.0.1','/'," + expiry + ",0,0),"
                       "('clash','legacy','127.0.0.1','/'," + expiry + ",0,0);");
    // Clears any result settled earlier in the process, so that the first load below starts an
    // import of the database just written.
    QVCookieMigration::resetForTesting();

    // Both loads are asked while the import runs: each is sent with the
    // imported cookie and the store's own value of the clash.
    first.view->loadURI(server.url("/one"), std::nullopt, 0, false);
    second.view->loadURI(server.url("/two"), std::nullopt, 0, false);
    // The loop has not run since the loads were asked, so a missing marker shows that they were
    // held back rather than sent after an import that had already finished.
    EXPECT_FALSE(FileUtil::fileExists(Paths::join(test::profileDir(), QVCookieMigration::kMarkerFileName)))
        << "the import answers later";
    ASSERT_TRUE(first.recorder.waitForCompleted(1, 20));
    ASSERT_TRUE(second.recorder.waitForCompleted(1, 20));
    for (const char* path : {"/one", "/two"}) {
        auto requests = server.requestsFor(path);
        // Exactly one request per path: a held load must not go out first without the imported
        // cookies and then again with them.
        ASSERT_EQ(requests.size(), 1u) << path;
        std::string sent = requests[0].header("Cookie").value_or("");
        EXPECT_NE(sent.find("legacy=1"), std::string::npos) << path << ": " << sent;
        EXPECT_NE(sent.find("clash=store"), std::string::npos) << path << ": " << sent;
        EXPECT_EQ(sent.find("clash=legacy"), std::string::npos) << path << ": " << sent;
    }
    EXPECT_TRUE(FileUtil::fileExists(Paths::join(test::profileDir(), QVCookieMigration::kMarkerFileName)));
    QVCookieMigration::resetForTesting();
}
