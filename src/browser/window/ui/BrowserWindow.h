#pragma once
// The window of every browser window: a GTK window (an application window when
// the program runs as a GtkApplication) that routes a few key equivalents to its
// controller before anything else sees them, tells the controller when keyboard
// focus moves or the window becomes active, paints the unified chrome band in
// the enhanced mode, and answers the scripting questions about a window (its
// index, its tabs, its current tab), which WindowScriptingService serves.

#include "bookmarks/BookmarkScripting.h"
#include "platform/GRef.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class BrowserWindowController;
class BrowserWrapper;

class BrowserWindow {
public:
    explicit BrowserWindow(BrowserWindowController* controller);
    ~BrowserWindow();
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    GtkWindow* window() const { return mWindow; }
    BrowserWindowController* controller() const { return mController; }

    // Key equivalents taken before the focused widget (GDK key value and state).
    bool performKeyEquivalent(guint keyval, GdkModifierType state);
    // The modifier flags (kShiftKeyMask...) of the event being handled, else of the keyboard now.
    static unsigned currentModifierFlags();
    static unsigned modifierFlagsFromGdk(GdkModifierType state);

    // The unified chrome band (enhanced mode): applied to the views that show it.
    bool usesUnifiedChromeGradient() const;
    void updateChromeBackground();
    // Paints the band into a view's widget; false when the band is not in use.
    bool drawUnifiedChromeBackgroundInView(GtkWidget* view);
    void setChromeWidgets(std::vector<GtkWidget*> widgets) { mChromeWidgets = std::move(widgets); }
    // Whether the band takes its dark colours (the theme's text is light).
    bool chromeUsesDarkColors();

    // Sends the window behind the other browser windows (the next one becomes key).
    void resignKeyAndOrderBack();
    bool suppressMakeKeyFront() const { return mSuppressMakeKeyFront; }
    void setSuppressMakeKeyFront(bool s) { mSuppressMakeKeyFront = s; }
    // Escape: the front tab stops loading.
    void cancel();
    std::string getURL() const;

    // Scripting. Every browser window, front to back, visible or not; a
    // window's number, given once per process; its index in that list.
    static std::vector<BrowserWindow*> allBrowserWindows();
    std::uint64_t scriptingNumber() const { return mScriptingNumber; }
    std::optional<std::size_t> objectIndex() const;
    std::vector<BrowserWrapper*> tabs() const;
    BrowserWrapper* currentTab() const;
    // Answers the script error when the tab belongs to another window.
    std::optional<ScriptError> setCurrentTab(BrowserWrapper* tab);

    // Stops forwarding to the controller (the controller is going).
    void detachController();

private:
    bool isDarkAppearance(GtkWidget* view);

    GtkWindow* mWindow = nullptr;
    BrowserWindowController* mController;
    std::uint64_t mScriptingNumber;
    GtkWidget* mLastFocus = nullptr;
    bool mSuppressMakeKeyFront = false;
    std::vector<GtkWidget*> mChromeWidgets;
    std::vector<SignalConnection> mConnections;
};

} // namespace orvane
