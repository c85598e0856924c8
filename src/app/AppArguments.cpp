#include "app/AppArguments.h"

#include <glib.h>

#include <cstdio>

namespace orvane {
namespace {

// The argument as it can be shown: bytes outside printable ASCII as \xNN.
std::string printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

} // namespace

std::string LaunchArguments::openArgumentRefusal(const std::string& argument)
{
    if (g_utf8_validate(argument.data(), gssize(argument.size()), nullptr) ||
        g_file_test(argument.c_str(), G_FILE_TEST_EXISTS))
        return {};
    return "Not opened: \"" + printable(argument) + "\" is not an address (its bytes are not UTF-8 text)";
}

LaunchArguments LaunchArguments::parse(const std::vector<std::string>& args)
{
    LaunchArguments result;
    if (args.size() == 2 && args[0] == "--verify-external-pane") {
        result.mode = Mode::VerifyExternalPane;
        result.externalPanePath = args[1];
        return result;
    }
    if (args.size() == 1 && args[0] == "--verify-bundled-panes") {
        result.mode = Mode::VerifyBundledPanes;
        return result;
    }

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() >= 2 && a[0] == '-' && a[1] == '-') {
            // "--" alone ends the options: the rest are addresses or files.
            if (a.size() == 2) {
                for (++i; i < args.size(); ++i)
                    result.addOpenArgument(args[i]);
                break;
            }
            // The pane options in any other form are not options of ours and
            // must not reach the application object, which would refuse them.
            if (a == "--verify-external-pane" || a == "--verify-bundled-panes")
                continue;
            result.applicationOptions.push_back(a);
            continue;
        }
        if (a.size() >= 2 && a[0] == '-') {
            // A user-defaults pair; a key without a value is dropped.
            if (i + 1 < args.size()) {
                std::string refusal = a == "-url" ? openArgumentRefusal(args[i + 1]) : std::string();
                if (refusal.empty()) {
                    result.defaultsArguments.push_back(a);
                    result.defaultsArguments.push_back(args[i + 1]);
                } else {
                    result.refusals.push_back(std::move(refusal));
                }
                ++i;
            }
            continue;
        }
        result.addOpenArgument(a);
    }
    return result;
}

void LaunchArguments::addOpenArgument(const std::string& argument)
{
    // An empty argument names nothing (the application object would take it for
    // the current folder).
    if (argument.empty())
        return;
    std::string refusal = openArgumentRefusal(argument);
    if (refusal.empty())
        openArguments.push_back(argument);
    else
        refusals.push_back(std::move(refusal));
}

std::string LaunchArguments::defaultsValue(const std::string& key) const
{
    std::string value;
    for (std::size_t i = 0; i + 1 < defaultsArguments.size(); i += 2) {
        if (defaultsArguments[i] == "-" + key)
            value = defaultsArguments[i + 1];
    }
    return value;
}

} // namespace orvane
