/*
 * Turns a saved web archive into a page shown from memory. Control runs as a chain of asynchronous
 * steps on one viewer: unpack the archive, get the shared content filter, build the web view, run
 * the replay script in it, then load the rewritten document. Whichever step fails, or the final
 * load, ends in complete(), which reports once and drops the viewer's hold on itself. WebKit's
 * callbacks find their viewer through a process-wide map from web view to viewer, which the shared
 * scheme callback also uses to pick whose resources answer.
 */
#include "web/readinglist/ui/QVSavedPageView.h"

#include "platform/Paths.h"
#include "platform/Resources.h"
#include "platform/RunLoop.h"
#include "web/core/QVURL.h"

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

// g_quark_from_static_string keeps the pointer instead of copying the text, so the domain has to
// be a string that lives as long as the process, as this literal does.
GQuark urlErrorQuark() { return g_quark_from_static_string(kURLErrorDomain); }

// Holds plain pointers, so an entry must go before its viewer does: compiledRules() adds it, and
// the destructor or a failed complete() erases it. Callbacks look the view up here rather than
// carry a viewer pointer, so a late signal finds nothing instead of a dead object. There is no
// lock; use it on the GTK main thread.
std::map<WebKitWebView*, QVSavedPageView*>& viewers()
{
    static std::map<WebKitWebView*, QVSavedPageView*> map;
    return map;
}

std::string withoutFragment(const std::string& url)
{
    auto hash = url.find('#');
    return hash == std::string::npos ? url : url.substr(0, hash);
}

// An address that does not parse gives an empty host rather than an error.
std::string hostOf(const std::string& url)
{
    auto parsed = QVURL::parse(url);
    return parsed ? parsed->host() : std::string();
}

// Parses without exceptions: malformed text gives an empty Value, which the caller passes on as
// the script's answer. Booleans and nulls also become empty Values.
Value valueFromJSONText(const char* text)
{
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return Value();
    // Only what the replay answers: objects of strings and arrays of strings.
    std::function<Value(const nlohmann::json&, int)> convert = [&](const nlohmann::json& j, int depth) -> Value {
        // The outermost value has depth 0, so values down to depth 8 are converted and anything
        // nested deeper becomes an empty Value. This bounds the recursion whatever the script
        // returns.
        if (depth > 8)
            return Value();
        if (j.is_string())
            return Value(j.get<std::string>());
        if (j.is_number())
            return Value(j.get<double>());
        if (j.is_array()) {
            Array a;
            for (const auto& item : j)
                a.push_back(convert(item, depth + 1));
            return Value(std::move(a));
        }
        if (j.is_object()) {
            Dictionary d;
            for (auto it = j.begin(); it != j.end(); ++it)
                d[it.key()] = convert(it.value(), depth + 1);
            return Value(std::move(d));
        }
        return Value();
    };
    return convert(json, 0);
}

} // namespace

void QVSavedResourceHandler::startURLSchemeTask(WebKitURISchemeRequest* request) const
{
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // The fragment is cut before the lookup, so a resource stored under a key containing '#' would
    // not be found.
    auto found = mResources.find(withoutFragment(uri));
    if (found == mResources.end() || !method || std::string(method) != "GET") {
        GError* error = g_error_new_literal(urlErrorQuark(), -1008, "resource unavailable");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const QVArchiveResource& r = found->second;
    // g_bytes_new copies the data, so WebKit can go on reading the stream even if the viewer and
    // its resource map are gone by then.
    GBytes* bytes = g_bytes_new(r.data.data(), r.data.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(r.data.size()));
    std::string type = r.mime;
    // For example, type "text/html" with encoding "utf-8" is sent as "text/html; charset=utf-8";
    // without an encoding the bare type is sent.
    if (!r.encoding.empty())
        type += "; charset=" + r.encoding;
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop only the local references: the response holds the stream, the stream holds the
    // bytes, and WebKit holds the response while it is being delivered.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The scheme is registered once on this context, not once per viewer, so the callback has to work
// out the viewer from the requesting web view. The context is kept for the life of the process.
WebKitWebContext* QVSavedPageView::sharedContext()
{
    static WebKitWebContext* context = [] {
        WebKitWebContext* c = webkit_web_context_new();
        webkit_web_context_register_uri_scheme(
            c, QVSavedArchive::kScheme,
            [](WebKitURISchemeRequest* request, gpointer) {
                // Only the viewer whose page asks answers, from its own resources.
                auto it = viewers().find(webkit_uri_scheme_request_get_web_view(request));
                // A view whose viewer has failed or been destroyed is no longer in the map; its
                // remaining requests get the same error as an unknown address.
                if (it == viewers().end()) {
                    GError* error = g_error_new_literal(urlErrorQuark(), -1008, "resource unavailable");
                    webkit_uri_scheme_request_finish_error(request, error);
                    g_error_free(error);
                    return;
                }
                it->second->mHandler.startURLSchemeTask(request);
            },
            nullptr, nullptr);
        return c;
    }();
    return context;
}

// The order of the two rules matters. An https image matches only the first and is blocked; a
// private address matches both, and the second cancels the block. Swapped, the block would come
// last and stop the saved page too. The '^' keeps a web address that merely contains the scheme
// name, say in its query, from being let through.
std::string QVSavedPageView::isolationRulesJSON()
{
    return R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)"
           R"({"trigger":{"url-filter":"^x-orvane-saved://"},"action":{"type":"ignore-previous-rules"}}])";
}

QVSavedPageView::QVSavedPageView()
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_size_request(box, 800, 600);
    // A new GTK widget starts with a floating reference. Sinking it and then dropping it leaves
    // mWidget's reference as the one that keeps the box. The web view is added to this box later,
    // once the filter is ready.
    mWidget = retainGRef(box);
    g_object_ref_sink(box);
    g_object_unref(box);
}

// The map entry goes before stop_loading, so a signal raised by the stop finds no viewer to call.
// mWebView is null when preparation failed before the view was built, and erasing an entry that
// complete() already removed does nothing.
QVSavedPageView::~QVSavedPageView()
{
    mConnections.clear();
    if (mWebView) {
        viewers().erase(mWebView.get());
        webkit_web_view_stop_loading(mWebView.get());
    }
}

void QVSavedPageView::prepareWebArchive(const Data& archive, Completion completion)
{
    // The constructor is private, which rules out make_shared.
    std::shared_ptr<QVSavedPageView> viewer(new QVSavedPageView);
    // This makes the viewer own itself once the local pointer is gone. Only complete() breaks the
    // cycle, so each new path through the preparation must end there or the viewer stays in
    // memory.
    viewer->mSelf = viewer;
    viewer->mCompletion = std::move(completion);
    viewer->prepare(archive);
}

void QVSavedPageView::prepare(const Data& archive)
{
    Error error;
    auto prepared = QVSavedArchive::prepare(archive, {}, &error);
    if (!prepared) {
        // The lambda carries a copy of the error and a reference to the viewer, so neither depends
        // on this call still being on the stack.
        RunLoop::invokeOnMainThread([self = shared_from_this(), error] { self->complete(error); });
        return;
    }
    mPrepared = std::move(*prepared);
    // Checked here so that a missing or empty script is reported before any rules are compiled.
    // compiledRules() loads the script again and relies on this check.
    auto script = Resources::data("web/OrvaneArchiveReplay.js");
    if (!script || script->empty()) {
        RunLoop::invokeOnMainThread([self = shared_from_this()] { self->complete(QVSavedArchive::error("The saved-page parser is unavailable.")); });
        return;
    }
    // The isolation rules are compiled once per process (WebKit refuses to compile an
    // identifier again while a compiled list of it is in use); viewers that ask while
    // the compilation runs wait for it.
    struct Rules {
        WebKitUserContentFilter* filter = nullptr;
        bool compiling = false;
        std::vector<std::shared_ptr<QVSavedPageView>> waiting;
    };
    static Rules rules;
    if (rules.filter) {
        compiledRules(rules.filter, std::nullopt);
        return;
    }
    // The viewer queues itself before looking at `compiling`, so the one that starts the
    // compilation is served like the rest. If three viewers ask in turn, the first starts it, the
    // other two return below, and the callback calls all three.
    rules.waiting.push_back(shared_from_this());
    if (rules.compiling)
        return;
    rules.compiling = true;
    static WebKitUserContentFilterStore* store =
        webkit_user_content_filter_store_new(Paths::join(Paths::appCacheDir(), "SavedPageRules").c_str());
    std::string json = isolationRulesJSON();
    GBytes* source = g_bytes_new(json.data(), json.size());
    webkit_user_content_filter_store_save(
        store, kIsolationIdentifier, source, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer) {
            GError* failure = nullptr;
            WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &failure);
            std::optional<Error> error;
            if (failure)
                error = Error::fromGError(failure);
            g_clear_error(&failure);
            // Cleared on failure as well; with `filter` still null, the next viewer starts a new
            // compilation.
            rules.compiling = false;
            if (filter && !error)
                rules.filter = filter; // kept for the process
            // The list is moved out before anyone is called. On failure compiledRules() runs the
            // completion at once, and that may prepare another page and add to `waiting`, which
            // would upset a loop over the member itself.
            auto waiting = std::move(rules.waiting);
            rules.waiting.clear();
            for (auto& viewer : waiting)
                viewer->compiledRules(filter, error);
            if (filter && error)
                webkit_user_content_filter_unref(filter);
        },
        nullptr);
    g_bytes_unref(source);
}

// Builds the web view only once the filter is at hand, so no view exists without the blocking
// rules. It then starts the replay script, whose answer goes to replayFinished().
void QVSavedPageView::compiledRules(WebKitUserContentFilter* filter, std::optional<Error> error)
{
    if (mCompleted)
        return;
    if (!filter || error) {
        complete(error.value_or(QVSavedArchive::error("Offline protection could not be prepared.")));
        return;
    }
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE); // the replay runs through the API only
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_filter(content, filter);
    WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    // The context, network session and content manager can be set only while the view is
    // constructed, hence g_object_new with properties. The view keeps its own references, so the
    // local ones are dropped right after.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(), "network-session", session, "settings",
                                              settings, "user-content-manager", content, nullptr));
    g_object_unref(session);
    g_object_unref(content);
    g_object_unref(settings);
    mWebView = retainGRef(view);
    // Registered before the signals are connected and before anything loads, since both the
    // handlers and the scheme callback depend on finding this entry.
    viewers()[view] = this;
    gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
    gtk_box_append(GTK_BOX(mWidget.get()), GTK_WIDGET(view));

    mConnections.emplace_back(view, g_signal_connect(view, "decide-policy", G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* d,
                                                                                        WebKitPolicyDecisionType t, gpointer) -> gboolean {
        auto it = viewers().find(v);
        if (it == viewers().end()) {
            webkit_policy_decision_ignore(d);
            return TRUE;
        }
        return it->second->decidePolicy(d, t);
    }), nullptr));
    mConnections.emplace_back(view, g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
        auto it = viewers().find(v);
        if (it != viewers().end())
            it->second->loadChanged(e);
    }), nullptr));
    // Failures while the script is still rewriting are ignored, because the saved document has not
    // been requested yet. After completion, complete() ignores the call.
    mConnections.emplace_back(view, g_signal_connect(view, "load-failed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent, char*, GError* e,
                                                                                      gpointer) -> gboolean {
        auto it = viewers().find(v);
        if (it != viewers().end() && !it->second->mSanitizing)
            it->second->complete(Error::fromGError(e));
        return FALSE;
    }), nullptr));
    // Unlike load-failed, this also counts during the replay: with the web process gone, there is
    // no page left to load the document in.
    mConnections.emplace_back(view, g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView* v,
                                                                                                 WebKitWebProcessTerminationReason, gpointer) {
        auto it = viewers().find(v);
        if (it != viewers().end())
            it->second->complete(QVSavedArchive::error("The saved-page viewer stopped while loading. Try again."));
    }), nullptr));
    // Cancelling and returning TRUE marks the request as handled, so no password prompt appears.
    mConnections.emplace_back(view, g_signal_connect(view, "authenticate", G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* r,
                                                                                       gpointer) -> gboolean {
        webkit_authentication_request_cancel(r);
        return TRUE;
    }), nullptr));
    // Returning no widget refuses the new view, so the page cannot open a window of its own.
    mConnections.emplace_back(view, g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer)
                                                                                  -> GtkWidget* { return nullptr; }), nullptr));

    // The replay script rewrites the documents in an isolated world of the empty page.
    mSanitizing = true;
    auto script = Resources::data("web/OrvaneArchiveReplay.js");
    nlohmann::json documents = nlohmann::json::array();
    for (const Value& d : mPrepared.documents)
        documents.push_back({{"url", d.get("url").asString()}, {"localURL", d.get("localURL").asString()},
                             {"mime", d.get("mime").asString()}, {"text", d.get("text").asString()}});
    nlohmann::json mapping = nlohmann::json::object();
    for (const auto& [web, local] : mPrepared.mapping)
        mapping[web] = local;
    // WebKit passes numbers, strings and dictionaries only: the lists travel as JSON.
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    // Without the `replace` handler, dump() throws on text that is not valid UTF-8, which old
    // pages may contain. Bad bytes become replacement characters, which also meets
    // g_variant_new_string's demand for valid UTF-8.
    g_variant_builder_add(&arguments, "{sv}", "documents", g_variant_new_string(documents.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str()));
    g_variant_builder_add(&arguments, "{sv}", "mapping", g_variant_new_string(mapping.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str()));
    g_variant_builder_add(&arguments, "{sv}", "prefix", g_variant_new_string(mPrepared.prefix.c_str()));
    struct Ctx {
        std::shared_ptr<QVSavedPageView> self;
    };
    webkit_web_view_call_async_javascript_function(
        view, script->c_str(), gssize(script->size()), g_variant_builder_end(&arguments), "OrvaneArchivePreparation", nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Taking ownership first frees the context on both the failure and the success path,
            // and keeps the viewer alive until replayFinished() returns.
            std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
            GError* failure = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &failure);
            if (!value) {
                Error e = failure ? Error::fromGError(failure) : QVSavedArchive::error("The saved documents could not be prepared.");
                g_clear_error(&failure);
                ctx->self->replayFinished(std::nullopt, e);
                return;
            }
            // An answer that is not an object becomes an empty Value, and applyReplayResult()
            // decides whether that is acceptable.
            char* json = jsc_value_is_object(value) ? jsc_value_to_json(value, 0) : nullptr;
            Value answer = json ? valueFromJSONText(json) : Value();
            g_free(json);
            g_object_unref(value);
            ctx->self->replayFinished(answer, std::nullopt);
        },
        new Ctx{shared_from_this()});
}

void QVSavedPageView::replayFinished(std::optional<Value> result, std::optional<Error> error)
{
    // The viewer may have ended while the script ran, for instance because the web process
    // stopped.
    if (mCompleted)
        return;
    if (error) {
        complete(error);
        return;
    }
    Error failure;
    if (!mPrepared.applyReplayResult(result.value_or(Value()), &failure)) {
        complete(failure);
        return;
    }
    // The order matters: the resources must be in place before the load asks for them, and
    // mSanitizing must be off because decidePolicy() refuses navigations while it is set.
    mHandler.setResources(mPrepared.served);
    mSanitizing = false;
    webkit_web_view_load_uri(mWebView.get(), mPrepared.documentURL.c_str());
}

void QVSavedPageView::loadChanged(WebKitLoadEvent event)
{
    // WebKit reports a load as finished after a failure too, but load-failed comes first, so by
    // then mCompleted is set and the error stands.
    if (event != WEBKIT_LOAD_FINISHED || mSanitizing || mCompleted)
        return;
    const char* uri = webkit_web_view_get_uri(mWebView.get());
    if (uri && mPrepared.documentURL == uri)
        complete(std::nullopt);
}

// Runs at most once. The flag is set before anything else, so a signal raised by stop_loading
// below returns at once. On success the completion receives the viewer and must keep the pointer
// if the page is to stay; on error it receives null.
void QVSavedPageView::complete(std::optional<Error> error)
{
    if (mCompleted)
        return;
    mCompleted = true;
    Completion completion = std::move(mCompletion);
    mCompletion = nullptr;
    auto self = mSelf; // alive through the call
    mSelf.reset();
    if (error && mWebView) {
        webkit_web_view_stop_loading(mWebView.get());
        mConnections.clear();
        viewers().erase(mWebView.get());
    }
    if (completion)
        completion(error ? nullptr : self, error);
}

// Returns true on every path, so WebKit's default handling never applies. Responses are settled
// first, then in-page jumps, then the page's own loads; everything else is refused, and a refused
// link click may still open live.
bool QVSavedPageView::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_ignore(decision); // never a download
        else
            webkit_policy_decision_use(decision);
        return TRUE;
    }
    // New-window requests arrive here as well as plain navigations. Both tests below ask for a
    // navigation action, so a new window is always refused, though its link may open live.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    const char* method = webkit_uri_request_get_http_method(request);
    WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    bool linkActivation = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const std::string documentHost = hostOf(mPrepared.documentURL);
    auto parsed = QVURL::parse(url);
    bool ownScheme = parsed && parsed->scheme() == QVSavedArchive::kScheme && parsed->host() == documentHost;

    // An in-page jump of the saved document.
    bool jump = ownScheme && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && url.find('#') != std::string::npos &&
                withoutFragment(url) == mPrepared.documentURL && !mSanitizing;
    // Tested before the general rule, which refuses link clicks: a click from the document to its
    // own "#notes" scrolls there, while a link to another saved address is refused.
    if (jump) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The saved documents and frames load from the private scheme; WebKit does not
    // tell frames apart here, and with page scripts off, refreshes removed and forms
    // refused nothing but the page itself asks for them.
    bool allowed = ownScheme && !linkActivation && kind != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED &&
                   kind != WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED && kind != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD &&
                   type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !mSanitizing;
    if (allowed) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);

    // Following a link out of the page opens its web address live.
    // (WebKit names no method for requests of the private scheme: those are GETs.)
    if (linkActivation && (!method || std::string(method) == "GET") && webkit_navigation_action_is_user_gesture(action) && mOpenLiveURL) {
        // The full address is looked up first, then the address without its fragment, which is put
        // back afterwards. If a local address L stands for web address W, a click on L#part opens
        // W#part. An address found neither way is tried as it is.
        std::string live = url;
        if (auto it = mPrepared.originalLinks.find(url); it != mPrepared.originalLinks.end())
            live = it->second;
        else if (auto it2 = mPrepared.originalLinks.find(withoutFragment(url)); it2 != mPrepared.originalLinks.end() && ownScheme)
            live = it2->second + url.substr(withoutFragment(url).size());
        auto target = QVURL::parse(live);
        std::string scheme = target ? target->lowerScheme() : std::string();
        // An address that is still private after the lookup stops here, as do mailto links,
        // addresses without a host and those carrying a user name or password.
        if (target && (scheme == "http" || scheme == "https") && !target->host().empty() && !target->hasCredentials()) {
            auto self = shared_from_this(); // kept through the call
            // Calling a copy lets the callback replace the viewer's handler without destroying the
            // function that is running.
            OpenLiveURL open = mOpenLiveURL;
            open(live);
        }
    }
    return TRUE;
}

} // namespace orvane
