/*
 * Helpers for tests that show GTK widgets and WebKit pages, built on running the main loop until a
 * condition holds or time runs out. WebViewWindow puts a web view in a window and gives it a
 * LoadWatcher, whose counters are fed by the view's load signals. loadAndWait and loadHTMLAndWait
 * clear those counters, start a load and let settle judge the outcome from them. runJavaScript
 * turns WebKit's asynchronous evaluation into a call that returns the result as text.
 */
#include "support/WebTestUtil.h"

#include "platform/RunLoop.h"

#include <memory>
#include <stdexcept>

namespace orvane::test {

bool waitForPaintedFrames(GtkWidget* window, double seconds, double settle, int frames)
{
    struct Count {
        GtkWidget* window;
        int painted;
        int frames;
    } count{window, 0, frames};
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    if (!clock)
        return false;
    // A window draws a frame only when something asks for one: each painted frame
    // asks for the next until enough have been painted.
    gulong id = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, Count* c) {
                                     // With frames = 3, the draws after the first and second
                                     // frames are asked for here; the third asks for no more, so
                                     // the window falls idle again.
                                     if (++c->painted < c->frames)
                                         gtk_widget_queue_draw(c->window);
                                 }),
                                 &count);
    // The handler is already connected, so frames painted during this pause count towards the
    // total.
    if (settle > 0)
        RunLoop::runFor(settle);
    gtk_widget_queue_draw(window);
    const bool ok = RunLoop::runUntil([&] { return count.painted >= frames; }, seconds);
    // `count` lives on this stack frame, so the handler has to go before the function returns.
    g_signal_handler_disconnect(clock, id);
    return ok;
}

GtkWidget* findNamed(GtkWidget* root, const std::string& name)
{
    if (!root)
        return nullptr;
    // GTK answers the class name for a widget that was given no name, so "GtkLabel" finds the
    // first unnamed label. The search is depth first and includes the root.
    if (name == gtk_widget_get_name(root))
        return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = findNamed(child, name))
            return found;
    return nullptr;
}

void ensureGtk()
{
    if (!gtk_is_initialized()) {
        if (!gtk_init_check())
            throw std::runtime_error("GTK cannot start: no display (run ui and web tests under xvfb-run)");
    }
}

// MARK: - LoadWatcher

LoadWatcher::LoadWatcher(WebKitWebView* view) : m_view(view)
{
    m_changed = SignalConnection(
        view, g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            auto* w = static_cast<LoadWatcher*>(self);
            switch (event) {
            case WEBKIT_LOAD_STARTED: ++w->m_started; break;
            case WEBKIT_LOAD_COMMITTED: ++w->m_committed; break;
            case WEBKIT_LOAD_FINISHED: ++w->m_finished; break;
            default: break;
            }
        }), this));
    m_failedSignal = SignalConnection(
        view, g_signal_connect(view, "load-failed",
                               G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) -> gboolean {
                                   auto* w = static_cast<LoadWatcher*>(self);
                                   ++w->m_failed;
                                   w->m_lastFailedURI = uri ? uri : "";
                                   w->m_lastError = error ? error->message : "";
                                   // FALSE lets the signal go on to later handlers and WebKit's
                                   // default one, so watching does not change how the failure is
                                   // handled.
                                   return FALSE;
                               }),
                               this));
    m_tlsSignal = SignalConnection(
        view, g_signal_connect(view, "load-failed-with-tls-errors",
                               G_CALLBACK(+[](WebKitWebView*, const char* uri, GTlsCertificate* cert, GTlsCertificateFlags flags,
                                              gpointer self) -> gboolean {
                                   auto* w = static_cast<LoadWatcher*>(self);
                                   ++w->m_tlsErrors;
                                   w->m_lastFailedURI = uri ? uri : "";
                                   w->m_lastTlsFlags = flags;
                                   w->m_lastTlsCertificate = retainGRef(cert);
                                   return FALSE;
                               }),
                               this));
}

bool LoadWatcher::waitForFinished(int count, double seconds)
{
    // WebKit reports a failed load as finished too, so true does not mean success. The count runs
    // from the last reset.
    return RunLoop::runUntil([&] { return m_finished >= count; }, seconds);
}

void LoadWatcher::reset()
{
    m_started = m_committed = m_finished = m_failed = m_tlsErrors = 0;
    m_lastFailedURI.clear();
    m_lastError.clear();
    m_lastTlsFlags = GTlsCertificateFlags(0);
    m_lastTlsCertificate.reset();
}

// MARK: - Waits

bool waitForTitle(WebKitWebView* view, const std::string& title, double seconds)
{
    return RunLoop::runUntil(
        [&] {
            // The title is null as long as the page has none, which counts as not yet equal, even
            // when waiting for an empty title.
            const char* t = webkit_web_view_get_title(view);
            return t && title == t;
        },
        seconds);
}

std::optional<std::string> runJavaScript(WebKitWebView* view, const std::string& script, double seconds,
                                         std::string* error, const char* world)
{
    struct State {
        bool done = false;
        bool abandoned = false;
        std::optional<std::string> value;
        std::string error;
    };
    // On the heap because a timed-out script may still answer after this function has returned.
    // Whoever comes last frees it: normally this function, after a timeout the callback.
    auto* state = new State;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), gssize(script.size()), world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<State*>(data);
            GError* err = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &err);
            if (value) {
                char* text = nullptr;
                // Objects and arrays become JSON, so {a: 1} gives {"a":1}. Other values become
                // plain text: 42 gives 42, a string comes without quotes and null gives "null".
                // Undefined gives an empty string, which stays distinct from the nullopt of a
                // script that threw.
                if (jsc_value_is_object(value) && !jsc_value_is_function(value))
                    text = jsc_value_to_json(value, 0);
                else if (!jsc_value_is_undefined(value))
                    text = jsc_value_to_string(value);
                s->value = text ? std::string(text) : std::string();
                g_free(text);
                g_object_unref(value);
            } else {
                s->error = err ? err->message : "script failed";
                g_clear_error(&err);
            }
            s->done = true;
            if (s->abandoned)
                delete s;
        },
        state);
    if (!RunLoop::runUntil([&] { return state->done; }, seconds)) {
        state->abandoned = true; // freed by the callback when it finally runs
        if (error)
            *error = "timed out";
        return std::nullopt;
    }
    std::optional<std::string> value = std::move(state->value);
    // Also written on success, when it clears whatever the caller's string held.
    if (error)
        *error = state->error;
    delete state;
    return value;
}

// MARK: - WebViewWindow

WebViewWindow::WebViewWindow()
{
    ensureGtk();
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
    g_object_unref(session);
    // A new widget starts with a floating reference; sinking it makes it an owned one, so the view
    // outlives its window in the destructor.
    m_view = adoptGRef(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    show();
    // A failed load would otherwise start an error page load of its own just after
    // it finished, racing the test's next load. Tests read failures from loads().
    m_showsErrorPages = false;
    // TRUE marks the failure as handled and stops the signal. The watcher connected earlier, in
    // show(), so it has already counted the failure; connected after this handler it would see
    // none.
    g_signal_connect(view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer) -> gboolean {
        return TRUE;
    }), nullptr);
}

WebViewWindow::WebViewWindow(WebKitWebView* view)
{
    ensureGtk();
    // Sinking takes over a floating reference, or adds one if the view already has an owner, so
    // both kinds of view can be passed in.
    m_view = adoptGRef(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    show();
}

void WebViewWindow::show()
{
    m_loads = std::make_unique<LoadWatcher>(m_view.get());
    m_window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(m_window, 1024, 768);
    gtk_window_set_child(m_window, GTK_WIDGET(m_view.get()));
    gtk_window_present(m_window);
}

WebViewWindow::~WebViewWindow()
{
    // The watcher goes first, while the view it listens to is still there.
    m_loads.reset();
    if (m_window)
        gtk_window_destroy(m_window);
    // Let the view's pending work settle before the last reference goes.
    RunLoop::runFor(0.01);
    m_view.reset();
}

bool WebViewWindow::loadAndWait(const std::string& uri, double seconds)
{
    // Cleared before the load starts, so that an earlier load's finish cannot satisfy the wait.
    m_loads->reset();
    webkit_web_view_load_uri(view(), uri.c_str());
    return settle(seconds);
}

bool WebViewWindow::settle(double seconds)
{
    // False covers both a timeout and a failed load; the counters in loads() tell them apart, as a
    // timeout leaves finished() at 0.
    if (!m_loads->waitForFinished(1, seconds))
        return false;
    if (m_loads->failed() == 0 && m_loads->tlsErrors() == 0)
        return true;
    // WebKit shows its error page in a load that starts after the failed one finished.
    if (m_showsErrorPages)
        RunLoop::runUntil([&] { return m_loads->finished() >= 2; }, 3);
    return false;
}

bool WebViewWindow::loadHTMLAndWait(const std::string& html, const std::string& baseURI, double seconds)
{
    m_loads->reset();
    webkit_web_view_load_html(view(), html.c_str(), baseURI.c_str());
    return settle(seconds);
}

std::string WebViewWindow::title() const
{
    const char* t = webkit_web_view_get_title(view());
    return t ? t : "";
}

std::string WebViewWindow::uri() const
{
    const char* u = webkit_web_view_get_uri(view());
    return u ? u : "";
}

bool WebViewWindow::waitForMapped(double seconds)
{
    return RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(m_window)); }, seconds);
}

} // namespace orvane::test
