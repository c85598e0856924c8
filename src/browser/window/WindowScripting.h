#pragma once
// The scripting side of the browser windows and their tabs, served over D-Bus
// by WindowScriptingService: the object path of each window and tab, how each
// names itself (its index among its container's elements), which tab a script
// may make a window's current tab, and the D-Bus error of each script error
// (a tab refuses a script's "javascript:" and "data:" addresses itself, with
// error 6).
//
// Object paths lie below "<application path>/Windows": a window is
// "<base>/w<window number>", a tab "<base>/w<window number>/t<tab tag>". Both
// numbers are given once per process, so a path never names a later window or
// tab once its own has gone.

#include "bookmarks/BookmarkScripting.h"
#include "browser/core/BrowserTabView.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class WindowScripting {
public:
    static constexpr int kWrongArgumentType = BookmarkScripting::kWrongArgumentType;
    // Not a script error number: the path or argument names no window or tab.
    static constexpr int kNoSuchObject = 0;
    // The application's key of its browser windows, and a window's key of its tabs.
    static constexpr const char* kWindowsKey = "allBrowserWindows";
    static constexpr const char* kTabsKey = "tabs";

    static std::string windowsPath(const std::string& applicationPath) { return applicationPath + "/Windows"; }
    static std::string windowNode(std::uint64_t windowNumber);
    static std::string tabNode(std::int64_t tabTag);
    static std::string windowPath(const std::string& windowsPath, std::uint64_t windowNumber);
    static std::string tabPath(const std::string& windowsPath, std::uint64_t windowNumber, std::int64_t tabTag);

    // What a path below the windows path names; nothing for any other path
    // (the windows path itself included) and for a malformed one.
    struct Target {
        std::uint64_t window = 0;
        std::optional<std::int64_t> tab;
    };
    static std::optional<Target> targetOfPath(const std::string& windowsPath, std::string_view path);
    static std::optional<std::uint64_t> windowNumberOfNode(std::string_view node);
    static std::optional<std::int64_t> tabTagOfNode(std::string_view node);

    // A tab names itself by its index among its window's tabs; nothing when
    // the window does not hold it.
    static std::optional<std::size_t> tabIndex(const BrowserTabView& window, const BrowserTabViewItem& tab);

    // Making a tab the window's current tab: a tab of another window (or none,
    // or a window without tabs) is refused with error 6 and changes nothing.
    static std::optional<ScriptError> currentTabRefusal(const BrowserTabView* window, const BrowserTabViewItem* tab);

    // The D-Bus error name of a script error: "org.orvane.Orvane.Windows.Error."
    // followed by "WrongType" (6) or "NoSuchObject".
    static std::string errorName(int number);
};

} // namespace orvane
