#pragma once
// Helpers of web tests: a real WebKitWebView in a shown window, and waits for its
// loads, title and scripts. Every wait pumps the main loop with a deadline, so a
// test fails instead of hanging.
//
//   test::LoopbackServer server;
//   server.handle("/", {200, {}, "<title>Hello</title>"});
//   test::WebViewWindow web;
//   ASSERT_TRUE(web.loadAndWait(server.url("/")));
//   EXPECT_TRUE(web.waitForTitle("Hello"));
//   EXPECT_EQ(web.runJavaScript("document.title"), "Hello");

#include "platform/GRef.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>

namespace orvane::test {

// Initialises GTK once (the test main already does this for ui and web tests).
void ensureGtk();

// The first widget at or below `root`, depth first, with the widget name `name`.
GtkWidget* findNamed(GtkWidget* root, const std::string& name);

// Counts the window's painted frames from now on, lets the main loop run for
// `settle` seconds, redraws the window and waits until `frames` frames in all
// were painted (false when the deadline passed first, or the window has no frame
// clock yet).
bool waitForPaintedFrames(GtkWidget* window, double seconds, double settle = 0, int frames = 2);

// Counts one view's load events from its construction on. Connect it before
// starting what loads, then wait.
class LoadWatcher {
public:
    explicit LoadWatcher(WebKitWebView* view);
    LoadWatcher(const LoadWatcher&) = delete;
    LoadWatcher& operator=(const LoadWatcher&) = delete;

    int started() const { return m_started; }
    int committed() const { return m_committed; }
    int finished() const { return m_finished; }   // also counts failed loads, which finish too
    int failed() const { return m_failed; }
    int tlsErrors() const { return m_tlsErrors; }
    const std::string& lastFailedURI() const { return m_lastFailedURI; }
    const std::string& lastError() const { return m_lastError; }
    GTlsCertificateFlags lastTlsErrorFlags() const { return m_lastTlsFlags; }
    // The certificate of the last TLS error (owned by the watcher), or null.
    GTlsCertificate* lastTlsCertificate() const { return m_lastTlsCertificate.get(); }

    // Waits until `count` loads have finished since construction or reset().
    bool waitForFinished(int count = 1, double seconds = 15);
    void reset();

private:
    WebKitWebView* m_view;
    int m_started = 0, m_committed = 0, m_finished = 0, m_failed = 0, m_tlsErrors = 0;
    std::string m_lastFailedURI, m_lastError;
    GTlsCertificateFlags m_lastTlsFlags = GTlsCertificateFlags(0);
    GRef<GTlsCertificate> m_lastTlsCertificate;
    SignalConnection m_changed, m_failedSignal, m_tlsSignal;
};

// Waits until the view's title equals `title` (titles can arrive after the load finished).
bool waitForTitle(WebKitWebView* view, const std::string& title, double seconds = 10);
// Runs a script in the page (in the main world, or in `world` when given) and answers
// its result as a string (JSON for objects and arrays), or nothing on an exception or
// timeout, with the message in *error.
std::optional<std::string> runJavaScript(WebKitWebView* view, const std::string& script, double seconds = 10,
                                         std::string* error = nullptr, const char* world = nullptr);

// A top-level window showing one web view. By default the view gets an ephemeral
// network session of its own, so no test shares cookies, cache or certificate
// exceptions with another, and shows no error pages (failures are in loads()).
// A view passed in keeps WebKit's error pages: loadAndWait then also waits for them.
class WebViewWindow {
public:
    WebViewWindow();
    // Shows a view made by the caller (e.g. by the product code under test).
    explicit WebViewWindow(WebKitWebView* view);
    ~WebViewWindow();
    WebViewWindow(const WebViewWindow&) = delete;
    WebViewWindow& operator=(const WebViewWindow&) = delete;

    WebKitWebView* view() const { return m_view.get(); }
    GtkWindow* window() const { return m_window; }
    WebKitNetworkSession* networkSession() const { return webkit_web_view_get_network_session(m_view.get()); }
    LoadWatcher& loads() { return *m_loads; }

    // Loads and waits until the load finishes; answers whether it succeeded. loads()
    // is reset first, so it then tells about this load alone.
    bool loadAndWait(const std::string& uri, double seconds = 15);
    bool loadHTMLAndWait(const std::string& html, const std::string& baseURI = "http://127.0.0.1/", double seconds = 15);
    bool waitForTitle(const std::string& title, double seconds = 10) { return test::waitForTitle(view(), title, seconds); }
    std::string title() const;
    std::string uri() const;
    std::optional<std::string> runJavaScript(const std::string& script, double seconds = 10, std::string* error = nullptr)
    {
        return test::runJavaScript(view(), script, seconds, error);
    }
    // Waits until the window is mapped on screen.
    bool waitForMapped(double seconds = 10);

private:
    void show();
    bool settle(double seconds);
    GRef<WebKitWebView> m_view;
    bool m_showsErrorPages = true;
    GtkWindow* m_window = nullptr;
    std::unique_ptr<LoadWatcher> m_loads;
};

} // namespace orvane::test
