#pragma once
// What every browser view shares: the one web context (with the web-process
// extension and the internal schemes), the one persistent network session (website
// data in the profile folder, caches in the cache folder), and the settings and
// page scripts each new web view is built with.

#include <webkit/webkit.h>

#include <string>

namespace orvane {

class QVWebConfiguration {
public:
    // The name of the program's isolated script world.
    static constexpr const char* kScriptWorldName = "Orvane";

    // Made on first use; the internal schemes are registered before any view exists.
    static WebKitWebContext* webContext();
    static WebKitNetworkSession* networkSession();
    // Continuous spell checking as the user default says, in the spell checker's
    // language. WebKit reads its dictionary when it is given a language, so it is
    // given one only while checking is on.
    static void applySpellChecking(WebKitWebContext* context);
    // Where the session keeps its data; settled when the session is made.
    static std::string websiteDataDirectory();
    static std::string websiteCacheDirectory();
    // Chooses the folders before the session is made (a test process keeps one set
    // of folders for all its tests); later calls change nothing.
    static void useDirectories(const std::string& data, const std::string& cache);

    // A new content manager with the page scripts (new reference).
    static WebKitUserContentManager* newUserContentManager();
    // The one content manager of the browser views (not a new reference).
    static WebKitUserContentManager* userContentManager();
    // New settings for a view (new reference): user agent, window opening, links by Tab...
    static WebKitSettings* newSettings();
    // A new web view with the shared context, session, content manager and fresh settings;
    // with `related`, one that shares its web process (for WebKit-requested windows).
    static WebKitWebView* newWebView(WebKitWebView* related = nullptr);
    // The "decide-policy" handler of a hidden view that only fetches: every
    // response becomes a download, no window opens, everything else goes on.
    static gboolean downloadEveryResponse(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer);
};

} // namespace orvane
