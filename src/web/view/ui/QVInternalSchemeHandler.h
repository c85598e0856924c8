#pragma once
// The one handler of the internal about scheme and the view-source scheme for every
// web view: about pages come from the program's resources, view-source pages show
// the fetched source of the inner address as text.

#include "platform/GRef.h"

#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <string>

namespace orvane {

class QVBrowserResourceLoad;

class QVInternalSchemeHandler {
public:
    static QVInternalSchemeHandler& sharedHandler();

    // Registers both schemes with the context (before any view of it exists).
    void registerWithContext(WebKitWebContext* context);

    // Whether a view-source fetch is running for the request.
    bool hasTaskFor(WebKitURISchemeRequest* request) const { return mSourceTasks.count(request) > 0; }
    size_t runningSourceTasks() const { return mSourceTasks.size(); }

    // Stops the source fetches of a web view that goes away; their late completions answer nothing.
    void stopTasksOfWebView(WebKitWebView* webView);

    static void respondToTask(WebKitURISchemeRequest* request, const std::string& html);

private:
    void startTask(WebKitURISchemeRequest* request);
    void startViewSourceTask(WebKitURISchemeRequest* request);
    void stopTask(WebKitURISchemeRequest* request);

    struct SourceTask {
        GRef<WebKitURISchemeRequest> request;
        std::shared_ptr<QVBrowserResourceLoad> load;
    };
    std::map<WebKitURISchemeRequest*, SourceTask> mSourceTasks;
};

} // namespace orvane
