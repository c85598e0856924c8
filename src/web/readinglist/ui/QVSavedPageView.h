#pragma once
// The viewer of a page saved in the reading list. It shows the saved web archive
// without the network: every archived resource gets a private address of the
// "x-orvane-saved" scheme, the replay script rewrites the saved documents to those
// addresses, and the page loads in a web view of its own web context with an
// ephemeral session, page scripts off, and content rules that block every load
// outside that scheme. The scheme answers only the resources of the view that asks,
// so one saved page cannot reach another, the reading list or the profile.
// Following a link out of the page hands its web address to `openLiveURL`.

#include "platform/Error.h"
#include "platform/GRef.h"
#include "platform/Value.h"
#include "web/capture/QVWebArchive.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Answers the private scheme's requests of one viewer from memory.
class QVSavedResourceHandler {
public:
    const std::map<std::string, QVArchiveResource>& resources() const { return mResources; }
    void setResources(std::map<std::string, QVArchiveResource> resources) { mResources = std::move(resources); }
    // Answers a request at once: the resource for a GET of a known address, else
    // the error -1008 (resource unavailable).
    void startURLSchemeTask(WebKitURISchemeRequest* request) const;

private:
    std::map<std::string, QVArchiveResource> mResources;
};

class QVSavedPageView : public std::enable_shared_from_this<QVSavedPageView> {
public:
    using Completion = std::function<void(std::shared_ptr<QVSavedPageView> viewer, std::optional<Error> error)>;
    static constexpr const char* kIsolationIdentifier = "OrvaneSavedPageIsolation-v1";

    // Makes a viewer (800 by 600) and prepares the archive; the viewer keeps itself
    // alive until the completion has run.
    static void prepareWebArchive(const Data& archive, Completion completion);
    ~QVSavedPageView();

    GtkWidget* widget() const { return mWidget.get(); }
    WebKitWebView* webView() const { return mWebView.get(); }
    const std::string& originalURL() const { return mPrepared.originalURL; }
    const Array& missingResourceURLs() const { return mPrepared.missingResourceURLs; }
    const std::string& documentURL() const { return mPrepared.documentURL; }
    using OpenLiveURL = std::function<void(const std::string& url)>;
    void setOpenLiveURL(OpenLiveURL open) { mOpenLiveURL = std::move(open); }
    const QVSavedResourceHandler& handler() const { return mHandler; }

    // The web context of every viewer (made once, with the private scheme).
    static WebKitWebContext* sharedContext();
    static std::string isolationRulesJSON();

private:
    QVSavedPageView();
    void prepare(const Data& archive);
    void compiledRules(WebKitUserContentFilter* filter, std::optional<Error> error);
    void replayFinished(std::optional<Value> result, std::optional<Error> error);
    void complete(std::optional<Error> error);
    bool decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void loadChanged(WebKitLoadEvent event);

    GRef<GtkWidget> mWidget;
    GRef<WebKitWebView> mWebView;
    QVSavedResourceHandler mHandler;
    QVSavedArchive mPrepared;
    Completion mCompletion;
    std::shared_ptr<QVSavedPageView> mSelf; // until the completion has run
    bool mSanitizing = false;
    bool mCompleted = false;
    OpenLiveURL mOpenLiveURL;
    std::vector<SignalConnection> mConnections;
};

} // namespace orvane
