/*
 * Answers page loads for two internal schemes with HTML built inside the program. WebKit's
 * callback leads to startTask(), which replies to an about page immediately from the bundled
 * resources, or hands a view-source address to startViewSourceTask(). That one fetches the inner
 * address asynchronously and replies when the fetch ends. Fetches under way are kept in
 * mSourceTasks, keyed by request, and an entry's removal is what marks a task as finished or
 * stopped.
 */
#include "web/view/ui/QVInternalSchemeHandler.h"

#include "platform/Resources.h"
#include "web/core/QVAddressFixup.h"
#include "web/view/QVInternalSchemeRules.h"
#include "web/view/QVResourceLoadRules.h"
#include "web/core/QVURL.h"
#include "web/view/ui/QVBrowserResourceLoad.h"

namespace orvane {

namespace {

// GLib copies both the domain string and the message, so the Error may go away afterwards. The
// GError stays ours and is freed here.
void failTask(WebKitURISchemeRequest* request, const Error& error)
{
    GError* e = g_error_new_literal(g_quark_from_string(error.domain.c_str()), int(error.code), error.message.c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
}

} // namespace

QVInternalSchemeHandler& QVInternalSchemeHandler::sharedHandler()
{
    // Created on first use and never deleted, so scheme callbacks can still reach it while the
    // process shuts down.
    static QVInternalSchemeHandler* handler = new QVInternalSchemeHandler();
    return *handler;
}

void QVInternalSchemeHandler::registerWithContext(WebKitWebContext* context)
{
    // WebKit takes a plain C function, so the lambda captures nothing and finds the handler
    // through sharedHandler(); hence the null user data.
    auto start = +[](WebKitURISchemeRequest* request, gpointer) { sharedHandler().startTask(request); };
    webkit_web_context_register_uri_scheme(context, kQVInternalAboutScheme, start, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, kQVViewSourceScheme, start, nullptr, nullptr);
    // Internal pages are not to be embedded or fetched by other origins.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_local(security, kQVInternalAboutScheme);
    webkit_security_manager_register_uri_scheme_as_local(security, kQVViewSourceScheme);
}

void QVInternalSchemeHandler::respondToTask(WebKitURISchemeRequest* request, const std::string& html)
{
    // g_bytes_new copies the text, because WebKit may read the stream after this function has
    // returned and html is gone. The stream and response hold their own references, so ours are
    // dropped below.
    GBytes* bytes = g_bytes_new(html.data(), html.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(html.size()));
    webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void QVInternalSchemeHandler::startTask(WebKitURISchemeRequest* request)
{
    std::string scheme = asciiLower(webkit_uri_scheme_request_get_scheme(request));
    if (scheme == kQVViewSourceScheme) {
        startViewSourceTask(request);
        return;
    }
    std::string path = QVInternalSchemeRules::aboutPath(webkit_uri_scheme_request_get_uri(request));
    auto resource = QVInternalSchemeRules::aboutResourceForPath(path);
    // An unknown path gives an empty page, not an error; a known path whose resource is missing
    // fails further down.
    if (!resource) {
        respondToTask(request, QVInternalSchemeRules::kEmptyDocument);
        return;
    }
    auto html = Resources::data("web/" + *resource + ".html");
    if (!html) {
        failTask(request, QVResourceLoadRules::urlError(QVResourceLoadRules::kFileDoesNotExist, webkit_uri_scheme_request_get_uri(request)));
        return;
    }
    respondToTask(request, *html);
}

void QVInternalSchemeHandler::startViewSourceTask(WebKitURISchemeRequest* request)
{
    std::string address = webkit_uri_scheme_request_get_uri(request);
    auto inner = QVInternalSchemeRules::viewSourceInnerURL(address);
    if (!inner) {
        failTask(request, QVResourceLoadRules::urlError(QVResourceLoadRules::kBadURL, address));
        return;
    }
    WebKitWebView* webView = webkit_uri_scheme_request_get_web_view(request);
    // The navigation policy lets a view-source page load only at the user's own request
    // (the load road, back and forward, internal pages), so its inner address counts as
    // the requesting page: typing view-source:file:///... shows a local file.
    QVBrowserResourceLoad::Request fetch{*inner, std::nullopt, *inner};
    // The callback captures this reference too, so the request outlives a stop and its address
    // cannot be reused as another key while the callback exists.
    auto keep = retainGRef(request);
    WebKitURISchemeRequest* key = request;
    // Entered before the load starts, with no load yet, so that a callback running inside
    // loadRequest() already finds its task.
    mSourceTasks[key] = SourceTask{keep, nullptr};
    auto load = QVBrowserResourceLoad::loadRequest(fetch, webView,
        [this, key, keep, address](const std::optional<Data>& data, const std::optional<QVResourceResponse>& response, const std::optional<Error>& error) {
            auto it = mSourceTasks.find(key);
            if (it == mSourceTasks.end() || it->second.request.get() != keep.get())
                return; // stopped meanwhile
            // Removed before replying, so a stop that comes later finds nothing to cancel.
            mSourceTasks.erase(it);
            if (error) {
                failTask(keep.get(), *error);
                return;
            }
            // A reply without data shows as an empty source, and one without a response is decoded
            // with no encoding named.
            std::string text = QVInternalSchemeRules::decodeSource(data.value_or(Data{}), response ? response->textEncoding : std::string());
            respondToTask(keep.get(), QVInternalSchemeRules::viewSourceHTML(address, text));
        });
    // Looked up again because the callback may already have run and removed the entry; the load is
    // then not stored.
    auto it = mSourceTasks.find(key);
    if (it != mSourceTasks.end())
        it->second.load = load;
}

void QVInternalSchemeHandler::stopTask(WebKitURISchemeRequest* request)
{
    auto it = mSourceTasks.find(request);
    if (it == mSourceTasks.end())
        return;
    // Copied out because erasing destroys the task. Erasing before cancelling means a callback
    // triggered by cancel() finds no entry and sends no reply. The load is still null if the stop
    // comes during loadRequest().
    auto load = it->second.load;
    mSourceTasks.erase(it);
    if (load)
        load->cancel();
}

void QVInternalSchemeHandler::stopTasksOfWebView(WebKitWebView* webView)
{
    // Collected first, since stopTask() erases from the map and would invalidate the iteration.
    std::vector<WebKitURISchemeRequest*> gone;
    for (auto& [request, task] : mSourceTasks)
        if (webkit_uri_scheme_request_get_web_view(request) == webView)
            gone.push_back(request);
    for (auto* r : gone)
        stopTask(r);
}

} // namespace orvane
