#include "app/AppArguments.h"

namespace orvane {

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
                    result.openArguments.push_back(args[i]);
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
                result.defaultsArguments.push_back(a);
                result.defaultsArguments.push_back(args[i + 1]);
                ++i;
            }
            continue;
        }
        result.openArguments.push_back(a);
    }
    return result;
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
