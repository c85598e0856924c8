/*
 * Connects the features shown in a browser window to that window through two process-wide
 * functions which registerWindows fills: one finds the host of a GtkWindow, the other makes a
 * window for a page. Before that registration both lookups answer null, so callers must check the
 * result. Background loading is decided from the preference together with one Shift state.
 */
#include "browser/core/ui/BrowserWindowHost.h"

#include "browser/core/LinkPolicy.h"
#include "browser/core/ui/EventModifiers.h"
#include "platform/Menu.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"

namespace orvane {

namespace {

std::function<BrowserWindowHost*(GtkWindow*)>& windowLookup()
{
    static std::function<BrowserWindowHost*(GtkWindow*)> lookup;
    return lookup;
}

std::function<BrowserWindowHost*(std::uint32_t)>& pageWindowFactory()
{
    static std::function<BrowserWindowHost*(std::uint32_t)> factory;
    return factory;
}

} // namespace

BrowserWindowHost* BrowserWindowHost::forWindow(GtkWindow* window)
{
    return window && windowLookup() ? windowLookup()(window) : nullptr;
}

BrowserWindowHost* BrowserWindowHost::newWindowForPage(std::uint32_t chromeMask)
{
    return pageWindowFactory() ? pageWindowFactory()(chromeMask) : nullptr;
}

void BrowserWindowHost::registerWindows(std::function<BrowserWindowHost*(GtkWindow*)> lookup,
                                        std::function<BrowserWindowHost*(std::uint32_t)> factory)
{
    windowLookup() = std::move(lookup);
    pageWindowFactory() = std::move(factory);
}

bool BrowserWindowHost::shouldLoadInBackgroundForDestination(int destination, const MenuItem* sender)
{
    // A sender's own modifier mask counts instead of the keys held, so an item carrying Shift
    // reverses the preference however it was chosen.
    bool shift = sender ? (sender->keyEquivalentModifierMask() & kShiftKeyMask)
                        : (currentModifierFlags() & kShiftKeyMask);
    return shouldLoadInBackground(destination,
                                  PreferenceManager::sharedInstance().getBooleanPref(kParunPrefOpenTabsInBackground), shift);
}

} // namespace orvane
