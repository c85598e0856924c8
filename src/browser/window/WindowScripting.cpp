/*
 * Turns window numbers and tab tags into the object paths scripts use, reads such paths back, and
 * rules on which tab a script may select. The builders nest, tab path on window path on node;
 * parsing cuts the path at a slash and sends both nodes through one strict number reader. No state
 * is kept.
 */
#include "browser/window/WindowScripting.h"

#include <charconv>
#include <cstdint>

namespace orvane {

namespace {

// A node is its letter followed by a decimal number without sign or leading zero.
std::optional<std::uint64_t> numberAfter(char letter, std::string_view node)
{
    // Refusing leading zeros gives each number a single spelling: "w0" and "w7" pass, "w" and
    // "w07" do not.
    if (node.size() < 2 || node[0] != letter || (node[1] == '0' && node.size() > 2))
        return std::nullopt;
    std::uint64_t number = 0;
    const char* first = node.data() + 1;
    const char* last = node.data() + node.size();
    auto [end, error] = std::from_chars(first, last, number);
    // Parsing stops at the first character that is no digit, so the end check refuses "w12x"; a
    // number beyond 64 bits comes back as an error.
    if (error != std::errc() || end != last)
        return std::nullopt;
    return number;
}

} // namespace

std::string WindowScripting::windowNode(std::uint64_t windowNumber) { return "w" + std::to_string(windowNumber); }

std::string WindowScripting::tabNode(std::int64_t tabTag) { return "t" + std::to_string(tabTag); }

std::string WindowScripting::windowPath(const std::string& windowsPath, std::uint64_t windowNumber)
{
    return windowsPath + "/" + windowNode(windowNumber);
}

std::string WindowScripting::tabPath(const std::string& windowsPath, std::uint64_t windowNumber, std::int64_t tabTag)
{
    return windowPath(windowsPath, windowNumber) + "/" + tabNode(tabTag);
}

std::optional<std::uint64_t> WindowScripting::windowNumberOfNode(std::string_view node) { return numberAfter('w', node); }

std::optional<std::int64_t> WindowScripting::tabTagOfNode(std::string_view node)
{
    auto number = numberAfter('t', node);
    // A larger number would turn negative in the cast below.
    if (!number || *number > std::uint64_t(INT64_MAX))
        return std::nullopt;
    return std::int64_t(*number);
}

std::optional<WindowScripting::Target> WindowScripting::targetOfPath(const std::string& windowsPath,
                                                                     std::string_view path)
{
    // The length test keeps the index in range, and the slash test keeps out a sibling such as
    // ".../Windows2/w1".
    if (path.size() <= windowsPath.size() + 1 || path.substr(0, windowsPath.size()) != windowsPath ||
        path[windowsPath.size()] != '/')
        return std::nullopt;
    std::string_view rest = path.substr(windowsPath.size() + 1);
    const auto slash = rest.find('/');
    auto window = windowNumberOfNode(rest.substr(0, slash));
    if (!window)
        return std::nullopt;
    Target target{*window, std::nullopt};
    if (slash == std::string_view::npos)
        return target;
    // A further slash stays in this node and fails as a number, so "w3/t5/x" names nothing, and
    // neither does "w3/".
    target.tab = tabTagOfNode(rest.substr(slash + 1));
    if (!target.tab)
        return std::nullopt;
    return target;
}

std::optional<std::size_t> WindowScripting::tabIndex(const BrowserTabView& window, const BrowserTabViewItem& tab)
{
    std::size_t index = window.indexOfTabViewItem(&tab);
    return index == kTabNotFound ? std::nullopt : std::optional<std::size_t>(index);
}

std::optional<ScriptError> WindowScripting::currentTabRefusal(const BrowserTabView* window,
                                                              const BrowserTabViewItem* tab)
{
    // The tab's own link to its window and the window's list must agree.
    if (window && tab && tab->tabView() == window && tabIndex(*window, *tab))
        return std::nullopt;
    return ScriptError{kWrongArgumentType, "The tab to select must be in the same window."};
}

std::string WindowScripting::errorName(int number)
{
    return std::string("org.orvane.Orvane.Windows.Error.") +
           (number == kWrongArgumentType ? "WrongType" : "NoSuchObject");
}

} // namespace orvane
