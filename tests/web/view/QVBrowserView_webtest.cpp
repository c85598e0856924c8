#include "web/WebViewTestSupport.h"

#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"

#include "support/LoopbackServer.h"
#include "support/RealInput.h"
#include "support/RefusingPort.h"
#include "support/RealPointer.h"
#include "web/core/QVNavigationPolicy.h"
#include "support/TestEnvironment.h"
#include "support/WebTestUtil.h"
#include "web/trust/QVCertificateOverrideManager.h"
#include "web/core/QVLoadGate.h"
#include "web/policy/QVPermission.h"
#include "web/policy/QVPermissionManager.h"
#include "web/view/ui/QVServerTrustHandler.h"
#include "toolkit/ui/AlertController.h"
#include "web/view/QVScriptPanelPresenter.h"

#include <gtest/gtest.h>

#include <utility>

#include <algorithm>

using namespace orvane;
using namespace orvane::test;

namespace {

const char* kPage = "<!DOCTYPE html><html><head><title>Hello</title><link rel=icon href=/favicon.ico></head>"
                    "<body><a id=l href=/second>second</a><img id=i src=/img.png width=20 height=20>"
                    "<p id=frag>text</p></body></html>";

struct Web : ::testing::Test {
    LoopbackServer server;
    void SetUp() override
    {
        server.handle("/page", HttpResponse{200, {}, kPage});
        server.handle("/second", HttpResponse{200, {}, "<title>Second</title><a href='x-orvane-about:credits' id=a>about</a>"});
        server.handle("/slow", HttpResponse{200, {}, "<title>Slow</title>", "text/html; charset=utf-8", 3.0});
        server.handle("/img.png", HttpResponse{404, {}, ""});
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
    }
};

// A gate that holds every load until the test lets it go.
struct HoldingGate : QVLoadGate {
    std::vector<std::function<void(bool)>> rules;
    bool open = false;
    bool prepareCookieRules(std::function<void(bool)> completion) override
    {
        if (open)
            return true;
        rules.push_back(std::move(completion));
        return false;
    }
    bool prepareCookieImport(const std::string&, std::function<void()>) override { return true; }
    // The rules become ready (or fail) now; loads asked later wait again.
    void release(bool ready)
    {
        open = ready;
        auto pending = std::move(rules);
        rules.clear();
        for (auto& c : pending)
            c(ready);
        open = false;
    }
};

struct Panels : QVScriptPanelPresenter {
    std::vector<std::string>* log;
    bool confirmAnswer = true;
    std::optional<std::string> promptAnswer;
    void alert(void*, const std::string& title, const std::string& text) override { log->push_back("alert " + title + " " + text); }
    bool confirm(void*, const std::string& title, const std::string& text) override
    {
        log->push_back("confirm " + text);
        return confirmAnswer;
    }
    std::optional<std::string> prompt(void*, const std::string&, const std::string& text, const std::string& def) override
    {
        log->push_back("prompt " + text + " [" + def + "]");
        return promptAnswer;
    }
};

} // namespace

namespace {

// The centre of an element of the page, in the web view's coordinates.
std::pair<double, double> centreOf(BrowserWindow& w, const std::string& id)
{
    auto v = w.js("(function(){var r=document.getElementById('" + id + "').getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()");
    if (!v || !v->isArray() || v->asArray().size() != 2)
        return {-1, -1};
    return {v->asArray()[0].asReal(), v->asArray()[1].asReal()};
}

// Clicks an element with a real pointer button (1 left, 2 middle, 3 right).
bool clickElement(BrowserWindow& w, const std::string& id, unsigned button)
{
    auto [x, y] = centreOf(w, id);
    return x >= 0 && RealPointer::click(GTK_WIDGET(w.view->webView()), x, y, button);
}

// Keeps WebKit's context menu from showing while a test holds it: runs after the
// view's own handler and answers the signal.
struct ContextMenuCatcher {
    WebKitWebView* view;
    gulong id;
    int shown = 0;
    std::vector<std::string> titles;
    bool activateFirst = false;
    explicit ContextMenuCatcher(WebKitWebView* v) : view(v)
    {
        id = g_signal_connect(v, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, ContextMenuCatcher* self) -> gboolean {
            ++self->shown;
            self->titles.clear();
            for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
                WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
                GAction* action = webkit_context_menu_item_get_gaction(item);
                self->titles.push_back(action ? "action" : "stock");
                if (i == 0 && action && self->activateFirst)
                    g_action_activate(action, nullptr);
            }
            return TRUE;
        }), this);
    }
    ~ContextMenuCatcher() { g_signal_handler_disconnect(view, id); }
};

} // namespace

TEST_F(Web, TypedAddressLoadsWithPageEventsInOrder)
{
    BrowserWindow w;
    std::string typed = "  127.0.0.1:" + std::to_string(server.port()) + "/page ";
    ASSERT_TRUE(w.load(typed));
    std::string url = server.url("/page");
    EXPECT_EQ(w.recorder.joined(), "started | location " + url + " new 0 | completed YES");
    ASSERT_FALSE(w.recorder.progress.empty());
    EXPECT_EQ(w.recorder.progress.back(), 100);
    EXPECT_TRUE(w.waitForTitle("Hello"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.container.lastTitle == "Hello"; }, 5));
    EXPECT_EQ(w.view->currentURI(), url);
    EXPECT_EQ(w.view->pageLocation(), url);
    EXPECT_EQ(w.view->pageLocationHost(), "127.0.0.1");
    EXPECT_EQ(w.view->securityStatus(), 0);
    EXPECT_EQ(w.view->mimeType(), "text/html");
    EXPECT_TRUE(w.view->isTextBasedContent());
    // The page script reports the page's icon from the program's own script world.
    EXPECT_TRUE(RunLoop::runUntil([&] { return !w.recorder.icons.empty(); }, 5));
    EXPECT_EQ(w.recorder.icons[0], server.url("/favicon.ico"));
    // The user agent ends with the program's application name, the only "Version/" and
    // "Safari/" tokens in it; the server gets the same.
    auto ua = w.js("navigator.userAgent");
    ASSERT_TRUE(ua && ua->isString());
    const std::string& agent = ua->asString();
    EXPECT_TRUE(agent.ends_with(") Version/26.0 Safari/605.1.15 Orvane/0.1.0")) << agent;
    EXPECT_EQ(agent.find("Version/"), agent.rfind("Version/")) << agent;
    EXPECT_EQ(agent.find("Safari/"), agent.rfind("Safari/")) << agent;
    EXPECT_EQ(server.requestsFor("/page").back().header("User-Agent"), agent);

    // A fragment link reports the same page once, and nothing when the address did not change.
    w.recorder.events.clear();
    w.js("location.hash = 'frag'");
    EXPECT_TRUE(RunLoop::runUntil([&] { return !w.recorder.events.empty(); }, 5));
    RunLoop::runFor(0.2);
    EXPECT_EQ(w.recorder.joined(), "location " + url + "#frag same 0");
}

TEST_F(Web, FailedLoadShowsTheErrorPageForTheFailedAddress)
{
    BrowserWindow w;
    // A port that refuses connections.
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const std::string dead = refusing.url("/gone");
    int before = w.recorder.completed;
    w.view->loadURI(dead, std::nullopt, 0, false);
    ASSERT_TRUE(w.recorder.waitForCompleted(before + 1));
    EXPECT_FALSE(w.recorder.lastSuccess);
    EXPECT_EQ(w.recorder.joined(), "started | location " + dead + " new 1 | completed NO");
    EXPECT_TRUE(w.view->isShowingErrorPage());
    EXPECT_EQ(w.view->currentURI(), dead);
    EXPECT_EQ(w.view->pageLocation(), "about:neterror");
    // The error page's own load sends no page events.
    EXPECT_TRUE(w.waitForTitle("Problem loading page"));
    auto links = w.js("Array.from(document.links).map(a => a.getAttribute('href')).join(' ')");
    ASSERT_TRUE(links && links->isString());
    EXPECT_EQ(links->asString(), dead) << "Try Again only: no certificate, no exception link";
    RunLoop::runFor(0.3);
    EXPECT_EQ(w.recorder.completed, before + 1);
    EXPECT_EQ(w.view->securityStatus(), 0);

    // Reload while the error page shows loads the failed address again.
    w.recorder.events.clear();
    w.view->reload(0x40);
    ASSERT_TRUE(w.recorder.waitForCompleted(before + 2));
    EXPECT_EQ(w.recorder.events.front(), "started");
    EXPECT_EQ(w.view->currentURI(), dead);
}

TEST_F(Web, SelfSignedPageOffersAnExceptionThatLoadsItAsBroken)
{
    BrowserWindow w;
    // The exception alert is answered "Show Certificate…" first, then "Add Exception".
    std::vector<std::string> shown;
    std::vector<std::vector<std::string>> buttons;
    AlertController::setTestHook([&](AlertPanel& prompt) {
        shown.push_back(prompt.title());
        buttons.push_back(prompt.buttonTitles());
        if (prompt.title() == "Certificate")
            prompt.pressButton(1);
        else
            prompt.pressButton(std::count(shown.begin(), shown.end(), prompt.title()) == 1 ? -1 : 0);
    });
    std::string url = server.httpsURL("/page?a=1&b=2");
    int before = w.recorder.completed;
    w.view->loadURI(url, std::nullopt, 0, false);
    ASSERT_TRUE(w.recorder.waitForCompleted(before + 1, 20));
    EXPECT_FALSE(w.recorder.lastSuccess);
    EXPECT_EQ(w.recorder.joined(), "started | location " + url + " new 1 | completed NO");
    ASSERT_TRUE(w.waitForTitle("Problem loading page"));
    EXPECT_TRUE(w.view->isShowingErrorPage());
    ASSERT_NE(w.view->serverTrustHandler(), nullptr);
    auto token = w.view->serverTrustHandler()->certificateExceptionToken();
    ASSERT_TRUE(token);
    auto body = w.js("document.body.innerHTML");
    ASSERT_TRUE(body && body->isString());
    EXPECT_NE(body->asString().find("not issued by a trusted authority"), std::string::npos) << body->asString();
    EXPECT_NE(body->asString().find("/page?a=1&amp;b=2"), std::string::npos) << body->asString();

    // The page (or anyone) following the link with another token gets nothing.
    w.js("location.href = 'x-orvane-about:certexception?token=guess'");
    RunLoop::runFor(0.3);
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(w.view->isShowingErrorPage());

    // The link on the error page asks; the certificate is shown, then the exception added.
    w.recorder.events.clear();
    w.js("document.querySelector('a[href^=\"x-orvane-about:certexception\"]').click()");
    ASSERT_TRUE(w.waitForTitle("Hello", 20)) << w.view->currentURI();
    AlertController::setTestHook(nullptr);
    std::string question = "Do you want to trust the certificate for “127.0.0.1”?";
    EXPECT_EQ(shown, (std::vector<std::string>{question, "Certificate", question}));
    EXPECT_EQ(buttons[0], (std::vector<std::string>{"Cancel", "Add Exception", "Show Certificate…"}));
    EXPECT_EQ(QVCertificateOverrideManager::certificateOverrideManager().overrideHosts(),
              std::vector<std::string>{"127.0.0.1:" + std::to_string(server.httpsPort())});
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.view->securityStatus() == 2; }, 5));
    EXPECT_EQ(w.view->securityStrength(), 0);
    EXPECT_TRUE(w.view->hasSSLStatus());
    EXPECT_EQ(w.view->exceptionHosts(), std::set<std::string>{"127.0.0.1"});
    EXPECT_NE(w.recorder.joined().find("security 2"), std::string::npos) << w.recorder.joined();
    EXPECT_NE(std::find(w.container.calls.begin(), w.container.calls.end(), "didDismissPrompt"), w.container.calls.end());

    // Another tab loading the same address is let through at once, also broken.
    {
        BrowserWindow other;
        ASSERT_TRUE(other.load(server.httpsURL("/page")));
        EXPECT_EQ(other.recorder.joined(), "started | location " + server.httpsURL("/page") + " new 0 | security 2 | completed YES");
        EXPECT_EQ(other.view->securityStatus(), 2);
    }
    // Back to http: not secure.
    ASSERT_TRUE(w.load(server.url("/page")));
    EXPECT_EQ(w.view->securityStatus(), 0);
}

TEST_F(Web, AddressesOfOtherSchemesAreHandedOffWithAQuestion)
{
    BrowserWindow w;
    std::vector<std::string> shown;
    AlertController::setTestHook([&](AlertPanel& prompt) {
        shown.push_back(prompt.title() + " / " + prompt.message());
        prompt.pressButton(1);
    });
    // No application on this machine handles the scheme: the user is told, nothing loads.
    w.view->loadURI("orvane-nobody-handles://thing", std::nullopt, 0, false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !shown.empty(); }, 5));
    AlertController::setTestHook(nullptr);
    EXPECT_EQ(shown[0], "No application can open this address / There is no application set to open addresses starting with "
                        "“orvane-nobody-handles:”.");
    EXPECT_TRUE(w.recorder.events.empty());
}

TEST_F(Web, APageMayCloseItsTabWhileTheSchemeQuestionIsOpen)
{
    // The link's question runs inside WebKit's navigation decision; the page
    // closes its own tab before it is answered. The view is gone when the
    // question returns, and nothing of it may be touched (AddressSanitizer runs).
    server.handle("/mail", HttpResponse{200, {}, "<title>Mail</title><a id=m href='mailto:someone@example.com'>write</a>"
                                                 "<script>function go() { setTimeout(function() { window.close(); }, 300);"
                                                 " document.getElementById('m').click(); }</script>"});
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/mail")));
    bool closed = false;
    w.container.onClose = [&] {
        closed = true;
        w.view->removeListener(&w.recorder);
        w.view.reset();
    };
    int asked = 0;
    bool answered = false;
    AlertController::setTestHook([&](AlertPanel& prompt) {
        ++asked;
        RunLoop::runUntil([&] { return closed; }, 10);
        // Closed without an answer (as Escape would): never opens a mail program.
        gtk_window_close(prompt.window());
        answered = true;
    });
    webkit_web_view_evaluate_javascript(w.view->webView(), "go()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    bool settled = RunLoop::runUntil([&] { return answered; }, 15);
    AlertController::setTestHook(nullptr);
    ASSERT_TRUE(settled);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(closed);
    RunLoop::runUntil([] { return false; }, 0.3);
}

// A container that opens every window a page asks for as a new shown window.
struct WindowMakingContainer : ContainerDouble {
    std::vector<std::unique_ptr<BrowserWindow>> windows;
    std::vector<ChromeMask> masks;
    QVBrowserView* createBrowserWindow(ChromeMask mask) override
    {
        masks.push_back(mask);
        windows.push_back(std::make_unique<BrowserWindow>());
        return windows.back()->view.get();
    }
};

TEST_F(Web, PopupsPassThePolicyWhereWebKitMakesTheirWindows)
{
    // Each page opens its popups by itself, without a user gesture.
    server.handle("/opener", HttpResponse{200, {}, "<title>Opener</title><script>setTimeout(() => {"
                                                     "window.open('/second', 'w', 'width=300,height=200,toolbar=no');"
                                                     "window.open('file:///etc/passwd'); }, 100)</script>"});
    server.handle("/allowed", HttpResponse{200, {}, "<title>Opener</title><script>setTimeout(() => "
                                                      "window.open('/second', 'w', 'toolbar=no'), 100)</script>"});
    BrowserWindow w;
    WindowMakingContainer container;
    w.view->setContainer(&container);
    ASSERT_TRUE(w.load(server.url("/opener")));

    // Without a gesture or a permission the request is blocked and reported with its features.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !w.recorder.blockedPopups.empty(); }, 5));
    EXPECT_EQ(w.recorder.blockedPopups[0].url, server.url("/second"));
    EXPECT_EQ(w.recorder.blockedPopups[0].fromPage, server.url("/opener"));
    const Dictionary& features = w.recorder.blockedPopups[0].features.asDictionary();
    EXPECT_EQ(features.at("width").asReal(), 300);
    EXPECT_FALSE(features.at("toolbar").asBool());
    EXPECT_TRUE(container.windows.empty());
    // Addresses a popup may not have are refused outright.
    RunLoop::runFor(0.3);
    EXPECT_EQ(w.recorder.blockedPopups.size(), 1u);
    EXPECT_TRUE(container.windows.empty());

    // With the site's popup permission the page's window opens, with the chrome its features ask for.
    QVPermissionManager::permissionManager().setPolicy(QVPermissionAllow, "127.0.0.1", QVPermissionTypePopup);
    ASSERT_TRUE(w.load(server.url("/allowed")));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !container.windows.empty(); }, 5));
    EXPECT_EQ(container.masks, std::vector<ChromeMask>{3742});
    BrowserWindow& popup = *container.windows[0];
    EXPECT_TRUE(popup.waitForTitle("Second", 15));
    EXPECT_EQ(popup.view->currentURI(), server.url("/second"));
    // The popup shares the opener's web process and can talk back to it.
    auto opener = popup.js("window.opener ? window.opener.document.title : 'none'");
    ASSERT_TRUE(opener && opener->isString());
    EXPECT_EQ(opener->asString(), "Opener");
    EXPECT_EQ(w.recorder.blockedPopups.size(), 1u);
    // It has the opener's settings: the program's user agent, and the site's popup
    // permission lets the popup open a window of its own too.
    auto agent = popup.js("navigator.userAgent");
    ASSERT_TRUE(agent && agent->isString());
    EXPECT_EQ(agent->asString(), w.js("navigator.userAgent")->asString());
    EXPECT_NE(agent->asString().find("Orvane/"), std::string::npos);
    auto requests = server.requestsFor("/second");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().header("User-Agent"), agent->asString());
    WindowMakingContainer popupContainer;
    popup.view->setContainer(&popupContainer);
    popup.js("setTimeout(() => window.open('/page', 'x', 'toolbar=no'), 50)");
    ASSERT_TRUE(RunLoop::runUntil([&] { return !popupContainer.windows.empty(); }, 5));
    EXPECT_TRUE(popupContainer.windows[0]->waitForTitle("Hello", 15));
    EXPECT_TRUE(popup.recorder.blockedPopups.empty());
    popup.view->setContainer(&popup.container);
    QVPermissionManager::permissionManager().setPolicy(0, "127.0.0.1", QVPermissionTypePopup);
    w.view->setContainer(&w.container);
}

TEST_F(Web, WindowsWebKitAsksForGetTheSizeItTells)
{
    ASSERT_TRUE(RealPointer::available());
    server.handle("/links", HttpResponse{200, {}, "<title>Links</title><a id=t href=/second target=_blank "
                                                    "style='display:block;padding:20px'>new</a>"});
    BrowserWindow w;
    WindowMakingContainer container;
    container.respectSizes = 1;
    w.view->setContainer(&container);
    ASSERT_TRUE(w.load(server.url("/links")));

    // A link with a target: a window with full chrome, its size left alone.
    ASSERT_TRUE(clickElement(w, "t", 1));
    ASSERT_TRUE(RunLoop::runUntil([&] { return !container.windows.empty(); }, 5));
    EXPECT_EQ(container.masks, std::vector<ChromeMask>{4094});
    EXPECT_TRUE(container.windows[0]->waitForTitle("Second", 15));
    EXPECT_TRUE(container.windows[0]->container.sizes.empty());
    EXPECT_EQ(w.view->currentURI(), server.url("/links"));

    // A script's window the page script did not see (asked for from another script
    // world, popup blocking off): the size it asked for reaches the new window. (This
    // WebKit reports every bar of such a window as visible, whatever the page asked.)
    PreferenceManager::sharedInstance().setPref(kParunPrefBlockPopups, false);
    std::string error;
    test::runJavaScript(w.view->webView(), "window.open('" + server.url("/second") + "', 'w2', 'width=300,height=200,toolbar=no'); 0", 10,
                        &error, "orvane-test-world");
    ASSERT_TRUE(RunLoop::runUntil([&] { return container.windows.size() == 2; }, 5)) << error;
    EXPECT_TRUE(container.windows[1]->waitForTitle("Second", 15));
    ASSERT_EQ(container.windows[1]->container.sizes.size(), 1u);
    EXPECT_EQ(container.windows[1]->container.sizes[0].width, 300);
    EXPECT_EQ(container.windows[1]->container.sizes[0].height, 200);
    PreferenceManager::sharedInstance().setPref(kParunPrefBlockPopups, true);
    w.view->setContainer(&w.container);
}

TEST_F(Web, SessionHistoryStopAndReload)
{
    BrowserWindow w;
    EXPECT_EQ(w.view->sessionHistoryIndex(), -1);
    EXPECT_EQ(w.view->sessionHistoryCount(), 0);
    ASSERT_TRUE(w.load(server.url("/page")));
    ASSERT_TRUE(w.load(server.url("/second")));
    EXPECT_TRUE(w.view->canGoBack());
    EXPECT_EQ(w.view->sessionHistoryCount(), 2);
    EXPECT_EQ(w.view->sessionHistoryIndex(), 1);
    EXPECT_TRUE(w.waitForTitle("Second"));
    EXPECT_EQ(w.view->sessionHistoryTitleAtIndex(1), "Second");
    EXPECT_EQ(w.view->sessionHistoryURLAtIndex(0), server.url("/page"));
    EXPECT_EQ(w.view->sessionHistoryURLAtIndex(5), "");

    int before = w.recorder.completed;
    w.view->goBack();
    ASSERT_TRUE(w.recorder.waitForCompleted(before + 1));
    EXPECT_EQ(w.view->currentURI(), server.url("/page"));
    EXPECT_TRUE(w.view->canGoForward());
    EXPECT_EQ(w.view->sessionHistoryIndex(), 0);
    before = w.recorder.completed;
    w.view->goForward();
    ASSERT_TRUE(w.recorder.waitForCompleted(before + 1));
    EXPECT_EQ(w.view->currentURI(), server.url("/second"));

    size_t requests = server.requestCount("/second");
    before = w.recorder.completed;
    w.view->reload(0x40);
    ASSERT_TRUE(w.recorder.waitForCompleted(before + 1));
    EXPECT_EQ(server.requestCount("/second"), requests + 1);

    // A stopped load ends without the error page.
    before = w.recorder.completed;
    w.recorder.events.clear();
    w.view->loadURI(server.url("/slow"), std::nullopt, 0, false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !w.recorder.events.empty(); }, 5));
    w.view->stop();
    ASSERT_TRUE(w.recorder.waitForCompleted(before + 1));
    EXPECT_FALSE(w.recorder.lastSuccess);
    EXPECT_FALSE(w.view->isShowingErrorPage());
    EXPECT_EQ(w.recorder.joined(), "started | completed NO");
}

// A new tab's blank page is still finishing when the next address is given to
// the view: WebKit reports that end after the new load was asked for (the view's
// address already the new one). It is not the new page's end, and the page is
// still in session history once it has loaded.
TEST_F(Web, TheEndOfAReplacedLoadIsNotTakenForTheNextOnes)
{
    BrowserWindow w;
    struct NextOnBlankCommit : QVBrowserListener {
        BrowserWindow* w = nullptr;
        std::string next;
        std::vector<std::string> atCompletion; // the address and session history each completion found
        void onLocationChange(const std::string& url, bool, std::int32_t) override
        {
            if (url == "about:blank" && !next.empty())
                w->view->loadURI(std::exchange(next, std::string()), std::nullopt, 0, false);
        }
        void onLoadingCompleted(bool) override
        {
            atCompletion.push_back(w->view->currentURI() + " in " + std::to_string(w->view->sessionHistoryCount()));
        }
    } listener;
    listener.w = &w;
    listener.next = server.url("/page");
    w.view->addListener(&listener);
    w.view->loadURI("about:blank", std::nullopt, 0, false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return !listener.atCompletion.empty(); }, 15));
    RunLoop::runFor(0.3);
    w.view->removeListener(&listener);
    EXPECT_EQ(listener.atCompletion, std::vector<std::string>{server.url("/page") + " in 1"});
    EXPECT_EQ(w.view->sessionHistoryCount(), 1);
    EXPECT_EQ(w.view->sessionHistoryURLAtIndex(0), server.url("/page"));

    // The blank page's load may also start only after the next address was
    // given (its navigation already decided), and then end as cancelled by the
    // next one: still not an end, and the view stays busy until the next page
    // has loaded. Here the next address is given right after the blank page's
    // navigation was decided, before its load can have started.
    {
        struct AfterDecision {
            BrowserWindow* w;
            std::string next;
            gulong hook = 0;
        } after{&w, server.url("/second")};
        guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
        after.hook = g_signal_add_emission_hook(signal, 0, +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
            auto* a = static_cast<AfterDecision*>(data);
            auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
            if (!WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision))
                return TRUE;
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (!uri || std::string(uri) != "about:blank" || a->next.empty())
                return TRUE;
            g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer data) -> gboolean {
                auto* a = static_cast<AfterDecision*>(data);
                a->w->view->loadURI(std::exchange(a->next, std::string()), std::nullopt, 0, false);
                return G_SOURCE_REMOVE;
            }, a, nullptr);
            return TRUE;
        }, &after, nullptr);
        listener.atCompletion.clear();
        w.view->addListener(&listener);
        w.view->loadURI("about:blank", std::nullopt, 0, false);
        bool completed = RunLoop::runUntil([&] { return !listener.atCompletion.empty(); }, 15);
        g_signal_remove_emission_hook(signal, after.hook);
        ASSERT_TRUE(completed);
        RunLoop::runFor(0.3);
        w.view->removeListener(&listener);
        EXPECT_TRUE(after.next.empty());
        EXPECT_EQ(listener.atCompletion, std::vector<std::string>{server.url("/second") + " in 2"});
        EXPECT_EQ(w.view->sessionHistoryURLAtIndex(1), server.url("/second"));
    }

    // A move to another part of a page still loading (its image on the way)
    // starts no load of its own: the page's own end is still reported.
    server.handle("/late-image", HttpResponse{200, {}, "<title>Late</title><p id=part>x</p><img src=/late.png>"});
    server.handle("/late.png", HttpResponse{404, {}, "", "image/png", 1.5});
    int before = w.recorder.completed;
    w.view->loadURI(server.url("/late-image"), std::nullopt, 0, false);
    ASSERT_TRUE(RunLoop::runUntil([&] { return w.view->pageTitle() == "Late"; }, 10));
    ASSERT_EQ(w.recorder.completed, before) << "the image should still be on its way";
    w.view->loadURI(server.url("/late-image#part"), std::nullopt, 0, false);
    EXPECT_TRUE(w.recorder.waitForCompleted(before + 1, 10));
    EXPECT_FALSE(w.view->isLoading());
}

TEST_F(Web, JavascriptAddressRunsInThePageWithoutEvents)
{
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/page")));
    w.recorder.events.clear();
    w.view->loadURI("javascript:document.title%3D'From%20JS'", std::nullopt, 0, false);
    EXPECT_TRUE(w.waitForTitle("From JS"));
    RunLoop::runFor(0.2);
    EXPECT_TRUE(w.recorder.events.empty()) << w.recorder.joined();
}

TEST_F(Web, AboutAndViewSourcePages)
{
    BrowserWindow w;
    ASSERT_TRUE(w.load("About:Credits"));
    EXPECT_EQ(w.view->currentURI(), "about:Credits");
    EXPECT_TRUE(w.waitForTitle("Credits"));
    ASSERT_TRUE(w.load("about:licence"));
    EXPECT_TRUE(w.waitForTitle("License"));
    ASSERT_TRUE(w.load("about:nothing-here"));
    auto body = w.js("document.body.innerHTML");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->asString(), "");
    ASSERT_TRUE(w.load("about:blank"));
    EXPECT_EQ(w.view->currentURI(), "about:blank");
    auto meta = w.js("document.querySelector('meta[name=color-scheme]').content");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->asString(), "light dark");

    server.handle("/src", HttpResponse{200, {}, "<p>a</pre>b</p>", "text/html"});
    ASSERT_TRUE(w.load("view-source:" + server.url("/src")));
    auto pre = w.js("document.querySelector('pre').textContent");
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->asString(), "<p>a</pre>b</p>");
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.view->pageTitle() == "view-source:" + server.url("/src"); }, 10))
        << w.view->pageTitle();

    // Latin-1 bytes without a character set fall back from UTF-8.
    server.handle("/latin", HttpResponse{200, {}, "caf\xE9", "text/plain"});
    ASSERT_TRUE(w.load("view-source:" + server.url("/latin")));
    pre = w.js("document.querySelector('pre').textContent");
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->asString(), "caf\xC3\xA9");

    // A view-source of a view-source address fails.
    int before = w.recorder.completed;
    w.view->loadURI("view-source:view-source:" + server.url("/src"), std::nullopt, 0, false);
    ASSERT_TRUE(w.recorder.waitForCompleted(before + 1));
    EXPECT_FALSE(w.recorder.lastSuccess);
}

TEST_F(Web, PagesCannotNavigateToInternalPages)
{
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/second")));
    w.recorder.events.clear();
    w.js("document.getElementById('a').click()");
    RunLoop::runFor(0.5);
    EXPECT_EQ(w.view->currentURI(), server.url("/second"));
    EXPECT_TRUE(w.recorder.events.empty()) << w.recorder.joined();
    // The same address through the load road is allowed; a back navigation to it too.
    ASSERT_TRUE(w.load("about:credits"));
    ASSERT_TRUE(w.load(server.url("/page")));
    int before = w.recorder.completed;
    w.view->goBack();
    ASSERT_TRUE(w.recorder.waitForCompleted(before + 1));
    EXPECT_EQ(w.view->currentURI(), "about:credits");
}

TEST_F(Web, DeferredLoadsKeepOnlyTheNewest)
{
    HoldingGate gate;
    {
        BrowserWindow w;
        // After the first view, so the program's gate is in place to be replaced.
        QVLoadGate* programGate = QVLoadGate::setShared(&gate);
        ASSERT_NE(programGate, nullptr);
        w.view->loadURI(server.url("/page"), std::nullopt, 0, false);
        w.view->loadURI(server.url("/second"), std::nullopt, 0, false);
        EXPECT_EQ(gate.rules.size(), 2u);
        gate.release(true);
        ASSERT_TRUE(w.recorder.waitForCompleted(1));
        RunLoop::runFor(0.3);
        EXPECT_EQ(w.recorder.completed, 1);
        EXPECT_EQ(server.requestCount("/page"), 0u);
        EXPECT_EQ(w.view->currentURI(), server.url("/second"));

        // A stop in between drops the waiting load.
        w.view->loadURI(server.url("/page"), std::nullopt, 0, false);
        w.view->stop();
        gate.release(true);
        RunLoop::runFor(0.5);
        EXPECT_EQ(server.requestCount("/page"), 0u);

        // Rules that fail show the error page for the address.
        w.view->loadURI(server.url("/page"), std::nullopt, 0, false);
        gate.release(false);
        EXPECT_TRUE(RunLoop::runUntil([&] { return w.view->isShowingErrorPage(); }, 5));
        EXPECT_EQ(w.view->currentURI(), server.url("/page"));
        EXPECT_EQ(server.requestCount("/page"), 0u);

        // After the tab closes a waiting load never loads and sends nothing.
        w.view->loadURI(server.url("/page"), std::nullopt, 0, false);
        int events = int(w.recorder.events.size());
        w.view->removeListener(&w.recorder);
        w.view->destroyWebBrowser();
        w.view->addListener(&w.recorder);
        gate.release(true);
        RunLoop::runFor(0.3);
        EXPECT_EQ(int(w.recorder.events.size()), events);
        EXPECT_EQ(server.requestCount("/page"), 0u);
        QVLoadGate::setShared(programGate);
    }
}

TEST_F(Web, PageScriptMessagesCarryTheFrameOriginFromTheExtension)
{
    // The login form sits in a frame of another origin (localhost instead of 127.0.0.1).
    server.handle("/login", HttpResponse{200, {}, "<form><input name=u><input type=password name=p></form>"});
    server.handle("/outer", HttpResponse{200, {}, "<title>Outer</title><iframe src='" + server.localhostURL("/login") + "'></iframe>"});
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/outer")));
    std::string frameOrigin = "http://localhost:" + std::to_string(server.port());
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.recorder.joined().find("login form " + frameOrigin) != std::string::npos; }, 5))
        << w.recorder.joined();
    ASSERT_EQ(w.view->pageScripts().loginFrames().size(), 1u);
    EXPECT_FALSE(w.view->pageScripts().loginFrames().begin()->second.isMainFrame);

    // The page's own scripts cannot reach the bridge: nothing they try arrives.
    w.recorder.events.clear();
    auto reach = w.js("[typeof orvanePostMessage, typeof orvanePopupPostMessage, typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvane)].join(',')");
    ASSERT_TRUE(reach);
    EXPECT_EQ(reach->asString(), "undefined,undefined,undefined");
    w.js("try { orvanePostMessage({type:'loginForm'}); } catch (e) {} document.dispatchEvent(new CustomEvent('orvane', {detail:{type:'loginForm'}}));");
    RunLoop::runFor(0.3);
    EXPECT_EQ(w.recorder.joined().find("login form"), std::string::npos);

    // A page function runs in a chosen frame, its arguments passed as values.
    std::optional<Value> result;
    std::optional<std::string> error;
    bool done = false;
    server.handle("/find", HttpResponse{200, {}, "<p>one apple, two apples</p><p>\"'); alert(1); ('</p>"});
    ASSERT_TRUE(w.load(server.url("/find")));
    RunLoop::runUntil([&] { return !w.view->pageScripts().findFrames().empty(); }, 5);
    w.view->callPageFunction(0, "orvaneFindAll", Array{Value("apple"), Value(false)}, [&](auto r, auto e) {
        result = r;
        error = e;
        done = true;
    });
    ASSERT_TRUE(RunLoop::runUntil([&] { return done; }, 5));
    ASSERT_TRUE(result) << error.value_or("");
    EXPECT_EQ(result->asInteger(), 2);
    done = false;
    w.view->callPageFunction(0, "orvaneFindAll", Array{Value("\"'); alert(1); ('"), Value(true)}, [&](auto r, auto e) {
        result = r;
        done = true;
    });
    ASSERT_TRUE(RunLoop::runUntil([&] { return done; }, 5));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->asInteger(), 1);
    EXPECT_TRUE(w.container.calls.empty() || w.container.calls.back().find("Prompt") == std::string::npos);
}


// A find can start while another one waits for WebKit's answer (its wait runs
// the main loop: a key typed in the find field, Find Again): each caller gets
// the answer to its own search, and the page shows the newer one's match.
TEST_F(Web, AFindStartedWhileAnotherWaitsGetsItsOwnAnswer)
{
    server.handle("/words", HttpResponse{200, {}, "<title>Words</title><p>alpha one</p><p>beta</p><p>alpha two</p>"});
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/words")));
    struct Case {
        std::string first;
        bool firstWraps;
        std::string second;
        bool firstFound, secondFound;
    };
    const Case cases[] = {
        {"zzz", false, "alpha", false, true},
        {"alpha", false, "zzz", true, false},
        // The older find does not search again from the top once a newer one started.
        {"zzz", true, "beta", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        w.js("getSelection().removeAllRanges(); 1");
        struct Second {
            QVBrowserView* view;
            std::string text;
            std::optional<bool> found;
        } second{w.view.get(), c.second, std::nullopt};
        // Runs as soon as the first find waits.
        g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) -> gboolean {
            auto* s = static_cast<Second*>(data);
            s->found = s->view->findInPageWithPattern(s->text, false, true, false);
            return G_SOURCE_REMOVE;
        }, &second, nullptr);
        bool firstFound = w.view->findInPageWithPattern(c.first, false, c.firstWraps, false);
        ASSERT_TRUE(second.found) << "the second find did not run inside the first one's wait";
        EXPECT_EQ(*second.found, c.secondFound);
        EXPECT_EQ(firstFound, c.firstFound);
        if (c.secondFound) {
            auto selected = w.js("String(getSelection())");
            ASSERT_TRUE(selected && selected->isString());
            EXPECT_EQ(selected->asString(), c.second);
        }
    }
}

TEST_F(Web, ContextMenuInformationForLinksAndImages)
{
    ASSERT_TRUE(RealPointer::available());
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/page")));
    ContextMenuCatcher catcher(w.view->webView());

    // A right click on the link: the listeners hear of the link under the pointer.
    ASSERT_TRUE(clickElement(w, "l", 3));
    ASSERT_TRUE(RunLoop::runUntil([&] { return w.recorder.menus.size() == 1; }, 5));
    const QVContextMenuInfo& link = w.recorder.menus[0];
    EXPECT_EQ(link.flags() & 0x3, 0x1u);
    EXPECT_EQ(link.linkURL(), server.url("/second"));
    EXPECT_EQ(link.linkText(), "second");
    EXPECT_EQ(link.documentURL(), server.url("/page"));

    ASSERT_TRUE(clickElement(w, "i", 3));
    ASSERT_TRUE(RunLoop::runUntil([&] { return w.recorder.menus.size() == 2; }, 5));
    const QVContextMenuInfo& image = w.recorder.menus[1];
    EXPECT_EQ(image.flags() & 0x3, 0x2u);
    EXPECT_EQ(image.imageURL(), server.url("/img.png"));
    EXPECT_FALSE(image.linkURL());

    // No report within 0.25 s: WebKit's own menu.
    EXPECT_FALSE(w.view->contextMenuInfoForWebKit());

    // The container's menu replaces WebKit's, and its items act.
    Menu menu;
    int performed = 0;
    MenuCallbackTarget target([&](const std::string&, MenuItem&) { ++performed; });
    auto item = std::make_unique<MenuItem>("Open Link", "openLink:");
    item->setTarget(&target);
    menu.addItem(std::move(item));
    w.container.menu = &menu;
    catcher.activateFirst = true;
    ASSERT_TRUE(clickElement(w, "l", 3));
    ASSERT_TRUE(RunLoop::runUntil([&] { return catcher.shown == 3; }, 5));
    EXPECT_EQ(catcher.titles, std::vector<std::string>{"action"});
    EXPECT_EQ(performed, 1);
    w.container.menu = nullptr;
}

TEST_F(Web, EventsMadeByThePageAreNotTakenForTheUser)
{
    ASSERT_TRUE(RealPointer::available());
    // The page fakes a middle click, a right click and a hover on its link and submits
    // its login form by script, over and over.
    server.handle("/fake", HttpResponse{200, {}, R"(<title>Fake</title><a id=l href=/second style="display:block;padding:20px">second</a>
<form id=f action=/second><input name=u value=me><input type=password name=p value=secret></form>
<script>
const link = document.getElementById('l');
link.addEventListener('auxclick', e => e.preventDefault()); // the page itself stays
let rounds = 0;
const timer = setInterval(() => {
  for (const b of [1, 2])
    link.dispatchEvent(new MouseEvent('auxclick', {bubbles: true, cancelable: true, button: 1, buttons: b}));
  link.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2}));
  link.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));
  document.getElementById('f').dispatchEvent(new SubmitEvent('submit', {bubbles: true, cancelable: true}));
  if (++rounds == 5) { clearInterval(timer); document.title = 'Done'; }
}, 50);
document.getElementById('f').addEventListener('submit', e => e.preventDefault());
</script>)"});
    BrowserWindow w;
    struct Logins : QVBrowserListener {
        int submitted = 0;
        void onLoginSubmittedAtOrigin(const std::string&, const std::string&, const std::string&) override { ++submitted; }
    } logins;
    w.view->addListener(&logins);
    ASSERT_TRUE(w.load(server.url("/fake")));
    ASSERT_TRUE(w.waitForTitle("Done"));
    RunLoop::runFor(0.3);
    // Nothing opened, no link planted for the next menu, no status shown, no login offered.
    for (const auto& call : w.container.calls) {
        EXPECT_FALSE(call.starts_with("click")) << call;
        EXPECT_EQ(call.find(server.url("/second")), std::string::npos) << call;
    }
    EXPECT_FALSE(w.view->contextMenuInfoForWebKit());
    EXPECT_EQ(logins.submitted, 0);

    // The user's own pointer still works: hovering shows the link, a middle click opens it.
    ASSERT_TRUE(RealPointer::moveTo(GTK_WIDGET(w.view->webView()), 2, 300));
    auto [x, y] = centreOf(w, "l");
    ASSERT_TRUE(RealPointer::moveTo(GTK_WIDGET(w.view->webView()), x, y));
    EXPECT_TRUE(RunLoop::runUntil([&] {
        return std::find(w.container.calls.begin(), w.container.calls.end(), "status " + server.url("/second")) != w.container.calls.end();
    }, 5));
    ASSERT_TRUE(clickElement(w, "l", 2));
    EXPECT_TRUE(RunLoop::runUntil([&] {
        return std::find(w.container.calls.begin(), w.container.calls.end(), "click " + server.url("/second") + " 2") != w.container.calls.end();
    }, 5));
    w.view->removeListener(&logins);
}

TEST_F(Web, WaitsLetOtherViewsEventsThrough)
{
    BrowserWindow busy;
    BrowserWindow other;
    ASSERT_TRUE(busy.load(server.url("/page")));
    ASSERT_TRUE(other.load(server.url("/page"))); // its web process is warm
    // The busy view's page script keeps its web process busy within the wait's
    // bound (at most 1.8 s), asking the server with synchronous requests whether
    // the other view's load has completed: the server answers from this main
    // loop. The script answers 1 when it saw the load pending and then completed,
    // which only a wait that lets that view's events through can show. A loaded
    // machine may need longer than one wait for a load, so rounds with a new load
    // go on until one shows it: a wait that let nothing through never would.
    int target = 0;
    server.handle("/other-completed", [&](const test::HttpRequest&) {
        return test::HttpResponse{200, {{"Cache-Control", "no-store"}}, other.recorder.completed >= target ? "yes" : "no"};
    });
    bool shown = false;
    for (int round = 0; round < 5 && !shown; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        target = other.recorder.completed + 1;
        other.view->loadURI(server.url("/second?round=" + std::to_string(round)), std::nullopt, 0, false);
        auto v = busy.js("(function(){var start=Date.now(),first='';"
                         "while(Date.now()-start<1800){"
                         " var x=new XMLHttpRequest();x.open('GET','/other-completed',false);x.send();"
                         " if(!first)first=x.responseText;"
                         " if(x.responseText=='yes')return first=='no'?1:2;}"
                         "return 0;})()");
        ASSERT_TRUE(v);
        ASSERT_NE(v->asInteger(), 2) << "the load completed before the wait began";
        shown = v->asInteger() == 1;
        ASSERT_TRUE(other.recorder.waitForCompleted(target));
    }
    EXPECT_TRUE(shown);
    // A script that takes longer than 2 s answers nothing.
    EXPECT_FALSE(busy.js("(function(){var end=Date.now()+2600;while(Date.now()<end){}return 1;})()"));
}

TEST_F(Web, ZoomLimits)
{
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/page")));
    for (int i = 0; i < 12; ++i)
        w.view->makePageBigger();
    EXPECT_DOUBLE_EQ(w.view->pageZoom(), 3.0);
    EXPECT_FALSE(w.view->canMakePageBigger());
    w.view->makeTextDefaultSize();
    EXPECT_TRUE(w.view->isPageDefaultSize());
    for (int i = 0; i < 13; ++i)
        w.view->makeTextSmaller();
    EXPECT_DOUBLE_EQ(w.view->pageZoom(), 0.3);
    EXPECT_FALSE(w.view->canMakeTextSmaller());
    EXPECT_TRUE(w.view->canMakePageBigger());
}

TEST_F(Web, ScriptPanelsAreBracketedAndAnswered)
{
    BrowserWindow w;
    Panels panels;
    panels.log = &w.container.calls;
    QVScriptPanelPresenter* previous = QVScriptPanelPresenter::shared();
    QVScriptPanelPresenter::setShared(&panels);
    ASSERT_TRUE(w.load(server.url("/page")));
    w.container.calls.clear();
    w.js("alert('hi')");
    EXPECT_EQ(w.container.calls, (std::vector<std::string>{"willShowPrompt", "alert 127.0.0.1 hi", "didDismissPrompt"}));

    panels.confirmAnswer = false;
    auto c = w.js("confirm('sure?')");
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->asBool(true));
    panels.promptAnswer = std::string("typed");
    auto p = w.js("prompt('name?', 'def')");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->asString(), "typed");
    panels.promptAnswer.reset();
    p = w.js("prompt('name?', 'def')");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->isNull());
    EXPECT_EQ(w.container.calls[7], "prompt name? [def]");
    QVScriptPanelPresenter::setShared(previous);
}

TEST_F(Web, BrowserViewsShareOneContentManagerAndEachRunsThePageScripts)
{
    server.handle("/form", HttpResponse{200, {}, "<title>Form</title><form><input name=u><input type=password name=p></form>"});
    BrowserWindow first, second;
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(first.view->webView());
    EXPECT_EQ(manager, QVWebConfiguration::userContentManager());
    EXPECT_EQ(webkit_web_view_get_user_content_manager(second.view->webView()), manager);

    // Both tabs report their login form through the page script, each to its own view.
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(first.load(server.url("/form")));
    ASSERT_TRUE(second.load(server.url("/form")));
    for (BrowserWindow* w : {&first, &second})
        EXPECT_TRUE(RunLoop::runUntil([&] { return w->recorder.joined().find("login form " + origin) != std::string::npos; }, 5))
            << w->recorder.joined();
    EXPECT_EQ(first.view->pageScripts().loginFrames().size(), 1u);
    EXPECT_EQ(second.view->pageScripts().loginFrames().size(), 1u);
}

TEST_F(Web, LinkClicksWithModifierKeysGoToTheContainerWithTheirKeys)
{
    // Ctrl (Command) and Alt (Option) give a link click to the container, which
    // routes it to a tab, a window or a download by the keys it is handed; Shift
    // alone leaves it to the page. A click the container declines loads in place.
    ASSERT_TRUE(RealPointer::available());
    server.handle("/links", HttpResponse{200, {}, "<title>Links</title><a id=l href=/second style='display:block;padding:20px'>go</a>"});
    struct Case {
        const char* keys; // xdotool names held during the click
        bool toContainer;
        std::uint64_t flags; // as handed to the container
    } cases[] = {
        {"ctrl", true, QVNavigationPolicy::kCommandKey},
        {"alt", true, QVNavigationPolicy::kOptionKey},
        {"ctrl+shift", true, QVNavigationPolicy::kCommandKey | QVNavigationPolicy::kShiftKey},
        {"alt+shift", true, QVNavigationPolicy::kOptionKey | QVNavigationPolicy::kShiftKey},
        {"shift", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        BrowserWindow w;
        std::vector<std::pair<std::string, std::uint64_t>> handed;
        struct Recording : ContainerDouble {
            std::vector<std::pair<std::string, std::uint64_t>>* handed;
            bool handleLinkClickToURL(const std::string& url, std::uint64_t flags, std::int64_t) override
            {
                handed->push_back({url, flags});
                return true;
            }
        } container;
        container.handed = &handed;
        w.view->setContainer(&container);
        ASSERT_TRUE(w.load(server.url("/links")));
        ASSERT_TRUE(test::activateWindow(w.window));
        std::vector<std::string> keys;
        for (std::string k = c.keys; !k.empty();) {
            auto plus = k.find('+');
            keys.push_back(k.substr(0, plus));
            k = plus == std::string::npos ? "" : k.substr(plus + 1);
        }
        for (const auto& k : keys)
            ASSERT_TRUE(test::runXdotool({"keydown", k}));
        bool clicked = clickElement(w, "l", 1);
        for (const auto& k : keys)
            test::runXdotool({"keyup", k});
        ASSERT_TRUE(clicked);
        if (c.toContainer) {
            ASSERT_TRUE(RunLoop::runUntil([&] { return !handed.empty(); }, 10));
            EXPECT_EQ(handed[0].first, server.url("/second"));
            EXPECT_EQ(handed[0].second, c.flags);
            EXPECT_EQ(w.view->currentURI(), server.url("/links")) << "handled by the container, not loaded here";
        } else {
            EXPECT_TRUE(w.waitForTitle("Second", 15));
            EXPECT_TRUE(handed.empty());
        }
        w.view->setContainer(&w.container);
    }
}

// Find-all counts the matches of every frame; when a frame does not answer in
// time the count is 0, not the total of the frames that did.
TEST_F(Web, FindAllCountsEveryFrameAndALateFrameMakesItNone)
{
    // Once the test has armed it (a mark on the top document, which every world
    // sees), the first document whose matches find-all marks stalls the page's
    // process for 3 seconds: the frames answer late.
    const std::string stall =
        "<script>new MutationObserver(function(){var d=top.document.documentElement.dataset;"
        "if(d.armed!=='1'||d.stalled)return;d.stalled='1';var t=Date.now();while(Date.now()-t<3000){}})"
        ".observe(document.documentElement,{childList:true,subtree:true});</script>";
    const std::string frame = "<body>" + stall + "<p>apple in a frame</p></body>";
    auto quoted = [](std::string s) {
        for (std::size_t at = 0; (at = s.find('"', at)) != std::string::npos; at += 6)
            s.replace(at, 1, "&quot;");
        return s;
    };
    server.handle("/frames", HttpResponse{200, {}, "<title>Frames</title><body>" + stall + "<p>apple on top</p>"
                                                       "<iframe srcdoc=\"" + quoted(frame) + "\"></iframe>"
                                                       "<iframe srcdoc=\"" + quoted(frame) + "\"></iframe></body>"});
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/frames")));
    // Every frame is ready for find once its page script reported it.
    ASSERT_TRUE(RunLoop::runUntil([&] { return w.view->findAllInPageWithPattern("apple", false) == 3; }, 15));
    EXPECT_EQ(w.view->findAllInPageWithPattern("APPLE", true), 0u);

    w.js("document.documentElement.dataset.armed = '1'; 1");
    EXPECT_EQ(w.view->findAllInPageWithPattern("apple", false), 0u);
    // The stall over (it comes once), the late answers change nothing and the next count is whole again.
    EXPECT_TRUE(RunLoop::runUntil([&] { return w.view->findAllInPageWithPattern("apple", false) == 3; }, 15));
}
