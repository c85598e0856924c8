#pragma once
// The requests a browser view makes of the one view that holds it (the tab holder),
// in their documented order.

#include "web/core/ChromeMask.h"
#include "web/core/QVBrowserListener.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

class Menu;
class QVBrowserView;

class QVBrowserContainer {
public:
    virtual ~QVBrowserContainer() = default;

    // 1: the link under the pointer (type 3); nullopt clears the slot.
    virtual void setStatus(const std::optional<std::string>& status, std::int32_t ofType) = 0;
    virtual std::string title() = 0;                                      // 2 (never asked)
    virtual void setTitle(const std::string& title) = 0;                  // 3
    virtual void sizeBrowserTo(Size size) = 0;                          // 4
    virtual QVBrowserView* createBrowserWindow(ChromeMask mask) = 0;      // 5
    virtual QVBrowserView* reuseExistingBrowserWindow(ChromeMask mask) = 0; // 6
    virtual bool shouldReuseExistingWindow() = 0;                         // 7
    virtual std::int32_t respectWindowOpenCallsWithSizeAndPosition() = 0; // 8
    // 9: the menu for the current context-menu information, or null; the container
    // keeps it alive at least until the next context menu.
    virtual Menu* contextMenu() = 0;
    virtual void* nativeWindow() = 0;                                     // 10 (never asked)
    virtual void closeBrowserWindow() = 0;                                // 11
    virtual void sendBrowserWindowToBack() = 0;                           // 12 (never asked)
    virtual void willShowPrompt() = 0;                                    // 13
    virtual void didDismissPrompt() = 0;                                  // 14
    virtual void tabOutOfBrowser(bool forward) = 0;                       // 15 (never asked)
    // 16: a modified or middle link click; true when the container opened it itself.
    virtual bool handleLinkClickToURL(const std::string& url, std::uint64_t modifierFlags,
                                      std::int64_t buttonNumber) = 0;
};

} // namespace orvane
