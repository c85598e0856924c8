#pragma once
// Menus of the desktop's web browsers and feed readers for pop-ups: each
// application item shows the application's name and icon and carries its
// identifier (a desktop-file id) as represented value; a last item "Select..."
// lets the user pick an application that is not listed. Also checks and
// registers a choice as the desktop's default.
//
// The lists are the installed handlers plus the applications the user picked
// before (user defaults "UserChosenBrowsers" and "UserChosenFeedViewer"),
// without repeats, sorted by display name.

#include "platform/Menu.h"

#include <memory>
#include <string>
#include <vector>

namespace orvane {

inline constexpr const char* kUserChosenBrowserUserDefaultsKey = "UserChosenBrowsers";
inline constexpr const char* kUserChosenFeedViewerUserDefaultsKey = "UserChosenFeedViewer";

class AppListMenuFactory {
public:
    static AppListMenuFactory& sharedAppListMenuFactory();

    struct PopUpMenu {
        std::unique_ptr<Menu> menu;
        int selectedIndex = -1; // the item to show as chosen; -1 for none
    };

    // This application first, a separator, the other browsers by name, a
    // separator and "Select...". The default browser's item is the chosen one
    // (none when it is not listed). Items without an action when `action` is empty.
    PopUpMenu buildBrowserAppsMenu(const std::string& action, const std::string& selectAction, MenuTarget* target);
    // The default reader (or the disabled "NoDefaultReader"), a separator, the
    // other readers by name, a separator when there were any, "Select...";
    // the first item is the chosen one.
    PopUpMenu buildFeedAppsMenu(const std::string& action, const std::string& selectAction, MenuTarget* target);

    // Null when the application has no name to show.
    std::unique_ptr<MenuItem> menuItemForApp(const std::string& identifier, const std::string& action,
                                             MenuTarget* target);

    std::vector<std::string> webBrowsersList();
    std::vector<std::string> feedAppsList();

    enum class Registration { AlreadyDefault, Registered, Missing };
    // Makes an existing application the default; nothing changes when it
    // already is the default or does not exist (the caller tells the user).
    Registration validateAndRegisterDefaultBrowser(const std::string& identifier);
    Registration validateAndRegisterDefaultFeedViewer(const std::string& identifier);

    // Remembers an application the user picked with "Select..." (once).
    static void addUserChosenApplication(const char* defaultsKey, const std::string& identifier);

private:
    AppListMenuFactory() = default;
};

} // namespace orvane
