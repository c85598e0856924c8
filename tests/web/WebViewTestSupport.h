/*
 * BrowserWindow ties the pieces together: it sets the website data folders, builds a view inside a
 * GTK window, and attaches the ContainerDouble and the EventRecorder before the window is
 * presented. Calls from the view then land in the fields of those two doubles, where a test reads
 * them after running the main loop. Waiting is done by polling such values, so load() compares the
 * completion count taken before its request with the later one. The destructor detaches the
 * recorder and ends the view before it destroys the window.
 */
#pragma once
// Shared pieces of the browser-view web tests: one network session for the whole
// test process, a shown window holding a browser view, and recording listener and
// container doubles.

#include "platform/Menu.h"
#include "platform/RunLoop.h"
#include "web/core/QVBrowserContainer.h"
#include "web/core/QVBrowserListener.h"
#include "web/core/QVContextMenuInfo.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

// The process's one network session lives in folders of the process, not of a test.
inline void useProcessWebsiteData()
{
    // GLib works out the home folder once and then repeats it, so each BrowserWindow passes the
    // same two paths.
    std::string base = std::string(g_get_home_dir()) + "/web-session";
    QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
}

// Loading, location, security and login-form notices share the events vector, so their order among
// each other is kept. Progress, menus, icons and blocked popups go to vectors of their own, and
// their order relative to the events is not recorded.
struct EventRecorder : QVBrowserListener {
    std::vector<std::string> events;
    std::vector<std::int64_t> progress;
    std::vector<QVContextMenuInfo> menus;
    int completed = 0;
    bool lastSuccess = false;

    void onLoadingStarted() override { events.push_back("started"); }
    void onLoadingCompleted(bool ok) override
    {
        events.push_back(ok ? "completed YES" : "completed NO");
        // Failed loads count too; lastSuccess tells how the latest one ended.
        ++completed;
        lastSuccess = ok;
    }
    void onProgressChange64(std::int64_t p, std::int64_t outOf) override { progress.push_back(p); }
    void onLocationChange(const std::string& url, bool isNew, std::int32_t status) override
    {
        // A new location with status 0 is recorded as "location ", the URL, and then " new 0"; one
        // that is not new has "same" in that place.
        events.push_back("location " + url + (isNew ? " new " : " same ") + std::to_string(status));
    }
    void onSecurityStateChange(std::int32_t s) override { events.push_back("security " + std::to_string(s)); }
    void onShowContextMenu(const QVContextMenuInfo& info) override { menus.push_back(info); }
    void onLoginFormFoundAtOrigin(const std::string& o) override { events.push_back("login form " + o); }
    void onFoundShortcutIcon(const std::string& u) override { icons.push_back(u); }
    void onPopupBlocked(const std::string& url, const std::string& fromPage, const Value& features) override
    {
        blockedPopups.push_back({url, fromPage, features});
    }
    struct BlockedPopup {
        std::string url, fromPage;
        Value features;
    };
    std::vector<BlockedPopup> blockedPopups;
    std::vector<std::string> icons;

    bool waitForCompleted(int count, double seconds = 15)
    {
        // count is a total since the recorder was made, not a number of further completions. To
        // wait for the next one, pass completed + 1.
        return RunLoop::runUntil([&] { return completed >= count; }, seconds);
    }
    // The events without progress, in order.
    std::string joined() const
    {
        std::string s;
        // The separator goes in front of each entry but the first: "started" and "completed YES"
        // give "started | completed YES".
        for (const auto& e : events)
            s += (s.empty() ? "" : " | ") + e;
        return s;
    }
};

// Declines to open or reuse windows and logs the calls that tests look at. menu, handleClicks,
// respectSizes and onClose are set by a test to choose what the view gets back.
struct ContainerDouble : QVBrowserContainer {
    std::vector<std::string> calls;
    std::string lastTitle;
    Menu* menu = nullptr;
    bool handleClicks = false;

    void setStatus(const std::optional<std::string>& s, std::int32_t type) override
    {
        // A missing status is written as "(nil)", which keeps it apart from an empty one.
        calls.push_back("status " + s.value_or("(nil)"));
    }
    std::string title() override { return lastTitle; }
    void setTitle(const std::string& t) override { lastTitle = t; }
    std::vector<Size> sizes;
    std::int32_t respectSizes = 0;
    void sizeBrowserTo(Size size) override { sizes.push_back(size); }
    QVBrowserView* createBrowserWindow(ChromeMask) override { return nullptr; }
    QVBrowserView* reuseExistingBrowserWindow(ChromeMask) override { return nullptr; }
    bool shouldReuseExistingWindow() override { return false; }
    std::int32_t respectWindowOpenCallsWithSizeAndPosition() override { return respectSizes; }
    Menu* contextMenu() override { return menu; }
    void* nativeWindow() override { return nullptr; }
    // Called when the page closes its window (a real tab then goes away at once).
    std::function<void()> onClose;
    void closeBrowserWindow() override
    {
        // Logged before onClose runs, so the callback already finds the entry.
        calls.push_back("close");
        if (onClose)
            onClose();
    }
    void sendBrowserWindowToBack() override {}
    void willShowPrompt() override { calls.push_back("willShowPrompt"); }
    void didDismissPrompt() override { calls.push_back("didDismissPrompt"); }
    void tabOutOfBrowser(bool) override {}
    bool handleLinkClickToURL(const std::string& url, std::uint64_t, std::int64_t button) override
    {
        calls.push_back("click " + url + " " + std::to_string(button));
        return handleClicks;
    }
};

// A shown window with one browser view, its container double and a recorder.
struct BrowserWindow {
    GtkWindow* window = nullptr;
    std::unique_ptr<QVBrowserView> view;
    ContainerDouble container;
    EventRecorder recorder;

    BrowserWindow()
    {
        useProcessWebsiteData();
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 640, 480);
        view = std::make_unique<QVBrowserView>(window);
        gtk_window_set_child(window, view->widget());
        view->setContainer(&container);
        view->addListener(&recorder);
        gtk_window_present(window);
    }
    ~BrowserWindow()
    {
        if (view) {
            // Members are destroyed in reverse order of declaration, so recorder and container
            // would go before view. Ending the view here keeps it from outliving the two objects
            // it was given pointers to. The check above allows for a test that has already reset
            // view.
            view->removeListener(&recorder);
            view->destroyWebBrowser();
            view.reset();
        }
        gtk_window_destroy(window);
    }
    // Loads through the load road and waits for the next completion.
    bool load(const std::string& text, double seconds = 15)
    {
        // Taken before the request so that earlier completions do not end the wait: with 2
        // recorded, it waits for the third. A completion still due from another load would count
        // as well, so let that one finish first. A failed load ends the wait early and returns
        // false.
        int before = recorder.completed;
        view->loadURI(text, std::nullopt, 0, false);
        return recorder.waitForCompleted(before + 1, seconds) && recorder.lastSuccess;
    }
    bool waitForTitle(const std::string& title, double seconds = 10)
    {
        return RunLoop::runUntil([&] { return view->pageTitle() == title; }, seconds);
    }
    bool pageTitleIs(const std::string& title) const { return view->pageTitle() == title; }
    std::optional<Value> js(const std::string& script) { return view->evaluateJavaScriptSynchronously(script); }
};

} // namespace orvane::test
