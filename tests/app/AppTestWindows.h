/*
 * Stands in for the window layer behind AppWindows, so shell code can run without real windows and
 * be judged by the log it leaves. Constructing a FakeWindowSystem registers it with AppWindows and
 * destroying it unregisters it, so it must exist before the tested code asks for windows. The
 * system owns its windows and keeps their order, main window and key window as plain fields that a
 * test sets directly. Each FakeWindow answers queries from its own fields and logs through a
 * reference back to the system.
 */
#pragma once
// Browser windows for the application shell's tests: every call is recorded in
// one shared log ("w1 loadURL http://..."), and each window keeps a list of
// tab addresses.

#include "app/AppWindows.h"

#include <memory>
#include <string>
#include <vector>

namespace orvane::test {

class FakeWindowSystem;

class FakeWindow : public AppBrowserWindow {
public:
    FakeWindow(FakeWindowSystem& system, std::string name) : sys(system), name(std::move(name)) {}

    FakeWindowSystem& sys;
    std::string name;
    bool exact = true, fullChrome = true, visible = true, miniaturized = false, suppress = false;
    bool busy = false, allowClose = true;
    std::vector<std::string> tabs{"about:blank"};
    std::size_t selected = 0;

    void log(const std::string& what) const;

    bool isExactBrowserWindowController() const override { return exact; }
    bool hasFullBrowserChrome() const override { return fullChrome; }
    bool isVisible() const override { return visible; }
    bool isMiniaturized() const override { return miniaturized; }
    bool shouldSuppressWindowActions() const override { return suppress; }
    std::size_t tabCount() const override { return tabs.size(); }
    std::optional<std::size_t> indexOfTabWithURL(const std::string& url) const override
    {
        // The selected tab wins over an earlier duplicate: with tabs {a, b, a} and selected 2,
        // looking for a gives 2, while with selected 1 it gives 0. The range check lets an empty
        // tab list fall through to nullopt.
        if (selected < tabs.size() && tabs[selected] == url)
            return selected;
        for (std::size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i] == url)
                return i;
        return std::nullopt;
    }
    void selectTabAtIndex(std::size_t index) override { selected = index; log("select " + std::to_string(index)); }
    bool frontTabIsEmpty() const override { return tabs.empty() || tabs[selected] == "about:blank"; }
    bool frontTabIsBusy() const override { return busy; }
    void setFrontTabBrowserActive() override { log("setBrowserActive"); }
    bool tabsAllowClose() override { log("tabsAllowClose"); return allowClose; }
    void showWindow() override { visible = true; log("show"); }
    void orderBehind(AppBrowserWindow& other) override;
    void makeKeyAndOrderFront() override;
    void deminiaturize() override { miniaturized = false; log("deminiaturize"); }
    // Closing only hides the window: it stays in owned and in order, so pointers a test holds
    // remain valid.
    void performClose() override { visible = false; log("performClose"); }
    void setWindowClosesQuietly(bool q) override { log(q ? "closesQuietly" : "closesLoudly"); }
    void autosaveWindowFrame() override { log("autosave"); }
    void disableLoadPage() override { log("disableLoadPage"); }
    void loadURL(const std::string& url, const std::optional<std::string>& referrer, bool focus, bool popups) override
    {
        tabs[selected] = url;
        log("loadURL " + url + (focus ? " focus" : "") + (popups ? " popups" : ""));
    }
    AppBrowserWindow* openNewWindowWithURL(const std::string& url, const std::optional<std::string>&, bool bg,
                                           bool popups) override;
    void openNewTabWithURL(const std::string& url, const std::optional<std::string>&, bool bg, bool popups,
                           bool jumpback) override
    {
        // A foreground tab becomes the selected one, a background tab leaves selected alone:
        // starting from one tab at index 0, selected becomes 1 or stays 0. jumpback goes
        // unrecorded.
        tabs.push_back(url);
        if (!bg)
            selected = tabs.size() - 1;
        log("newTab " + url + (bg ? " background" : "") + (popups ? " popups" : ""));
    }
    void openURLArray(const std::vector<std::string>& urls, int policy, bool popups) override
    {
        // Leaves tabs as they are and records the request alone. For w1, policy 1, addresses a and
        // b and popups allowed, the entry reads "w1 openURLArray 1 a b popups".
        std::string all;
        for (const auto& u : urls)
            all += " " + u;
        log("openURLArray " + std::to_string(policy) + all + (popups ? " popups" : ""));
    }
    void openURLArrayReplacingTabs(const std::vector<std::string>& urls, bool closeExtra, bool popups) override
    {
        std::string all;
        for (const auto& u : urls)
            all += " " + u;
        log(std::string("replaceTabs") + (closeExtra ? " closeExtra" : "") + all + (popups ? " popups" : ""));
    }
    void reload() override { log("reload"); }
    void newTab() override { log("newTabCommand"); }
    void home() override { log("home"); }
    void focusURLBar() override { log("focusURLBar"); }
    void performAppropriateLocationAction() override { log("locationAction"); }
    void performAppropriateSearchAction() override { log("searchAction"); }
};

class FakeWindowSystem : public AppWindowSystem {
public:
    // unique_ptr keeps each window at a fixed address while this vector grows, which the raw
    // pointers in order, main and key rely on.
    std::vector<std::unique_ptr<FakeWindow>> owned;
    std::vector<FakeWindow*> order; // front to back
    std::vector<std::string> calls;
    FakeWindow* main = nullptr;
    FakeWindow* key = nullptr;
    bool hidden = false, modal = false;
    int made = 0;

    FakeWindowSystem() { AppWindows::setSystem(this); }
    ~FakeWindowSystem() override { AppWindows::setSystem(nullptr); }

    // A shown window at the back of the order.
    FakeWindow& add(std::vector<std::string> tabs = {"about:blank"})
    {
        auto* w = make();
        w->tabs = std::move(tabs);
        w->visible = true;
        order.push_back(w);
        if (!main)
            main = key = w;
        return *w;
    }
    FakeWindow* make()
    {
        // made is raised before use, so the names run w1, w2, w3 in order of creation. The window
        // is owned but hidden and not in order yet; add and createBrowserWindow place it.
        owned.push_back(std::make_unique<FakeWindow>(*this, "w" + std::to_string(++made)));
        owned.back()->visible = false;
        return owned.back().get();
    }
    std::vector<AppBrowserWindow*> windowsFrontToBack() override { return {order.begin(), order.end()}; }
    bool applicationIsHidden() override { return hidden; }
    AppBrowserWindow* mainWindow() override { return main; }
    AppBrowserWindow* keyWindow() override { return key; }
    AppBrowserWindow* createBrowserWindow() override
    {
        FakeWindow* w = make();
        order.insert(order.begin(), w);
        calls.push_back(w->name + " created");
        return w;
    }
    bool isModalSessionRunning() override { return modal; }
};

inline void FakeWindow::log(const std::string& what) const { sys.calls.push_back(name + " " + what); }
inline void FakeWindow::orderBehind(AppBrowserWindow& other)
{
    visible = true;
    log("orderBehind " + static_cast<FakeWindow&>(other).name);
}
inline void FakeWindow::makeKeyAndOrderFront()
{
    // Moves the main and key pointers only; order and visible stay as they were, so
    // windowsFrontToBack still gives the sequence set up before.
    sys.main = sys.key = this;
    log("front");
}
inline AppBrowserWindow* FakeWindow::openNewWindowWithURL(const std::string& url, const std::optional<std::string>&,
                                                          bool bg, bool popups)
{
    // Going through createBrowserWindow gives two entries, "w2 created" and then "w1 openNewWindow
    // ...", the second under the name of the window that was asked. bg and popups change nothing
    // here and are not logged.
    FakeWindow* w = static_cast<FakeWindow*>(sys.createBrowserWindow());
    w->visible = true;
    w->tabs = {url};
    log("openNewWindow " + url);
    return w;
}

} // namespace orvane::test
