#pragma once
// The application shell's view of the browser windows: AppBrowserWindow over a
// BrowserWindowController, and the window system over every live controller.

#include "app/AppWindows.h"

#include <map>
#include <memory>

namespace orvane {

class BrowserWindowController;

class BrowserWindowAdapterSystem : public AppWindowSystem {
public:
    // Registers the one instance with AppWindows (once).
    static BrowserWindowAdapterSystem& install();

    std::vector<AppBrowserWindow*> windowsFrontToBack() override;
    bool applicationIsHidden() override { return false; }
    AppBrowserWindow* mainWindow() override;
    AppBrowserWindow* keyWindow() override;
    AppBrowserWindow* createBrowserWindow() override;
    bool isModalSessionRunning() override;

    // The adapter of a live controller (null for null).
    AppBrowserWindow* adapterFor(BrowserWindowController* controller);
    // The controller behind an adapter, while it lives.
    static BrowserWindowController* controllerOf(AppBrowserWindow* window);

private:
    void forgetDeadControllers();
    std::map<BrowserWindowController*, std::unique_ptr<AppBrowserWindow>> m_adapters;
};

} // namespace orvane
