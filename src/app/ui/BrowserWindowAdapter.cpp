/*
 * Lets the application's window-level code drive browser windows through the abstract
 * AppBrowserWindow interface, without knowing their controllers. The system registers itself with
 * AppWindows on install and keeps one adapter per controller in m_adapters, made on first request.
 * Calls on an adapter are checked against the controller's state and then passed on; once the
 * controller is closing or gone they do nothing or give a neutral answer. Adapters of dead
 * controllers are swept out on the next lookup of a live one, so callers should fetch an adapter
 * when they need it rather than keep the pointer.
 */
#include "app/ui/BrowserWindowAdapter.h"

#include "profile/PreferenceManager.h"
#include "browser/window/ui/BrowserWindow.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/ui/ModalRunner.h"

#include <gtk/gtk.h>

namespace orvane {
namespace {

// Holds a plain, unowned controller pointer that is not cleared when the controller dies, so a
// method must go through live() or gtkWindow() before using it.
class ControllerWindow : public AppBrowserWindow {
public:
    explicit ControllerWindow(BrowserWindowController* c) : m_c(c) {}
    BrowserWindowController* controller() const { return m_c; }

    // The order matters: isLive() takes the pointer as a value to look up, and only when it
    // answers true may isClosing() be called through it.
    bool live() const { return BrowserWindowController::isLive(m_c) && !m_c->isClosing(); }
    // Null also while the controller has not loaded its window yet, so callers test the result
    // instead of asking live() themselves.
    GtkWindow* gtkWindow() const { return live() && m_c->isWindowLoaded() ? m_c->window() : nullptr; }

    bool isExactBrowserWindowController() const override { return true; }
    bool hasFullBrowserChrome() const override { return live() && m_c->hasFullBrowserChrome(); }
    bool isVisible() const override
    {
        GtkWindow* w = gtkWindow();
        return w && gtk_widget_get_visible(GTK_WIDGET(w));
    }
    bool isMiniaturized() const override
    {
        GtkWindow* w = gtkWindow();
        // The GdkSurface exists only while the widget is realized; a window not yet realized
        // counts as not minimized.
        if (!w || !gtk_widget_get_realized(GTK_WIDGET(w)))
            return false;
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
        return surface && GDK_IS_TOPLEVEL(surface) &&
               (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED);
    }
    bool shouldSuppressWindowActions() const override { return false; }

    std::size_t tabCount() const override { return live() ? m_c->tabBrowser().numberOfTabViewItems() : 0; }
    std::optional<std::size_t> indexOfTabWithURL(const std::string& url) const override
    {
        if (!live())
            return std::nullopt;
        const std::size_t index = m_c->tabBrowser().indexOfTabViewItemWithURL(url);
        // Turns the tab browser's kTabNotFound marker into nullopt, so that callers can't mistake
        // it for a usable index.
        if (index == kTabNotFound)
            return std::nullopt;
        return index;
    }
    void selectTabAtIndex(std::size_t index) override
    {
        if (live())
            m_c->tabBrowser().selectTabViewItemAtIndex(index);
    }
    // An empty current address alone is not enough: with currentURI() "" and a pending URI a load
    // is under way, and the tab counts as empty only if the wrapper's own isEmpty() says so.
    // Without a front tab the answer is false.
    bool frontTabIsEmpty() const override
    {
        BrowserWrapper* w = live() ? m_c->browserWrapper() : nullptr;
        // A tab that never loaded anything shows no address at all: it is empty too.
        return w && (w->isEmpty() || (w->currentURI().empty() && !w->pendingURI()));
    }
    bool frontTabIsBusy() const override
    {
        BrowserWrapper* w = live() ? m_c->browserWrapper() : nullptr;
        return w && w->isBusy();
    }
    void setFrontTabBrowserActive() override
    {
        if (BrowserWrapper* w = live() ? m_c->browserWrapper() : nullptr)
            w->setBrowserActive(true);
    }
    // Unlike the other queries this answers true for a closing or dead controller, so a window
    // already going away can't hold up a close.
    bool tabsAllowClose() override { return !live() || m_c->tabBrowser().windowShouldClose(); }

    void showWindow() override
    {
        if (live())
            m_c->showWindow();
    }
    void orderBehind(AppBrowserWindow& other) override
    {
        // The cast is unchecked: `other` must be an adapter made by this system, the only kind
        // that has an m_c to read.
        if (live())
            m_c->orderWindowBehind(static_cast<ControllerWindow&>(other).m_c);
    }
    void makeKeyAndOrderFront() override
    {
        if (GtkWindow* w = gtkWindow())
            gtk_window_present(w);
    }
    void deminiaturize() override
    {
        if (GtkWindow* w = gtkWindow()) {
            gtk_window_unminimize(w);
            gtk_window_present(w);
        }
    }
    void performClose() override
    {
        if (live())
            m_c->performClose();
    }
    void setWindowClosesQuietly(bool quietly) override
    {
        if (live())
            m_c->setWindowClosesQuietly(quietly);
    }
    void autosaveWindowFrame() override
    {
        if (live())
            m_c->autosaveWindowFrame();
    }
    void disableLoadPage() override
    {
        if (live())
            m_c->disableLoadPage();
    }

    void loadURL(const std::string& url, const std::optional<std::string>& referrer, bool focusContent,
                 bool allowPopups) override
    {
        if (live())
            m_c->loadURL(url, referrer, focusContent, allowPopups);
    }
    AppBrowserWindow* openNewWindowWithURL(const std::string& url, const std::optional<std::string>& referrer,
                                           bool loadInBackground, bool allowPopups) override
    {
        if (!live())
            return nullptr;
        BrowserWindowController* c = m_c->openNewWindowWithURL(url, referrer, loadInBackground, allowPopups);
        // The new window's adapter belongs to the system, not to the caller; it is null if no live
        // controller came back.
        return BrowserWindowAdapterSystem::install().adapterFor(c);
    }
    void openNewTabWithURL(const std::string& url, const std::optional<std::string>& referrer, bool loadInBackground,
                           bool allowPopups, bool setJumpback) override
    {
        if (live())
            m_c->openNewTabWithURL(url, referrer, loadInBackground, allowPopups, setJumpback);
    }
    void openURLArray(const std::vector<std::string>& urls, int tabOpenPolicy, bool allowPopups) override
    {
        if (live())
            m_c->openURLArray(urls, tabOpenPolicy, allowPopups);
    }
    void openURLArrayReplacingTabs(const std::vector<std::string>& urls, bool closeExtraTabs, bool allowPopups) override
    {
        if (live())
            m_c->openURLArrayReplacingTabs(urls, closeExtraTabs, allowPopups);
    }
    void reload() override
    {
        if (BrowserWrapper* w = live() ? m_c->browserWrapper() : nullptr)
            w->reload(0);
    }
    void newTab() override
    {
        if (live())
            m_c->newTab();
    }
    void home() override
    {
        // Loads without a referrer, moves the focus to the content and disallows popups.
        if (live())
            m_c->loadURL(PreferenceManager::sharedInstance().homePageUsingStartPage(false), std::nullopt, true, false);
    }
    void focusURLBar() override
    {
        if (live())
            m_c->focusURLBar();
    }
    void performAppropriateLocationAction() override
    {
        if (live())
            m_c->performAppropriateLocationAction();
    }
    void performAppropriateSearchAction() override
    {
        if (live())
            m_c->performAppropriateSearchAction();
    }

private:
    BrowserWindowController* m_c;
};

} // namespace

BrowserWindowAdapterSystem& BrowserWindowAdapterSystem::install()
{
    static BrowserWindowAdapterSystem system;
    // Checked on every call, so the adapter system takes its place again if another one was set in
    // between.
    if (AppWindows::system() != &system)
        AppWindows::setSystem(&system);
    return system;
}

// Destroys the adapters of dead controllers, which invalidates pointers handed out for them
// earlier. The map key is only passed to isLive(), never dereferenced, and erase() supplies the
// next iterator so the walk can go on.
void BrowserWindowAdapterSystem::forgetDeadControllers()
{
    for (auto it = m_adapters.begin(); it != m_adapters.end();) {
        if (!BrowserWindowController::isLive(it->first))
            it = m_adapters.erase(it);
        else
            ++it;
    }
}

AppBrowserWindow* BrowserWindowAdapterSystem::adapterFor(BrowserWindowController* controller)
{
    if (!controller || !BrowserWindowController::isLive(controller))
        return nullptr;
    forgetDeadControllers();
    // operator[] adds an empty slot for an unknown controller, filled just below; later calls find
    // it, so a live controller keeps the same adapter and pointers to it can be compared.
    auto& slot = m_adapters[controller];
    if (!slot)
        slot = std::make_unique<ControllerWindow>(controller);
    return slot.get();
}

// Stricter than adapterFor(): a controller that is closing still has an adapter, but gives null
// here. A null window gives null too.
BrowserWindowController* BrowserWindowAdapterSystem::controllerOf(AppBrowserWindow* window)
{
    auto* w = static_cast<ControllerWindow*>(window);
    return w && w->live() ? w->controller() : nullptr;
}

// The order is the one allControllers() delivers; nothing is sorted here. Controllers without a
// loaded window and those closing are left out.
std::vector<AppBrowserWindow*> BrowserWindowAdapterSystem::windowsFrontToBack()
{
    std::vector<AppBrowserWindow*> result;
    for (BrowserWindowController* c : BrowserWindowController::allControllers()) {
        if (c->isWindowLoaded() && !c->isClosing())
            result.push_back(adapterFor(c));
    }
    return result;
}

AppBrowserWindow* BrowserWindowAdapterSystem::mainWindow()
{
    return adapterFor(BrowserWindowController::mainWindowBrowserController());
}

// Null when no browser window is active, for instance while the focus is in a dialog or another
// application.
AppBrowserWindow* BrowserWindowAdapterSystem::keyWindow()
{
    for (BrowserWindowController* c : BrowserWindowController::allControllers()) {
        if (c->isWindowLoaded() && gtk_window_is_active(c->window()))
            return adapterFor(c);
    }
    return nullptr;
}

AppBrowserWindow* BrowserWindowAdapterSystem::createBrowserWindow()
{
    return adapterFor(BrowserWindowController::create());
}

bool BrowserWindowAdapterSystem::isModalSessionRunning()
{
    return ModalRunner::isRunning();
}

} // namespace orvane
