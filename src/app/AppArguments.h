#pragma once
// What the command line asks of the process: one of the two preference-pane
// checks, or a normal start with user-defaults arguments ("-url X",
// "-profile P"), options for the application object ("--..."), and addresses
// or files to open.

#include <string>
#include <vector>

namespace orvane {

struct LaunchArguments {
    enum class Mode {
        Run,                // start the application
        VerifyExternalPane, // "--verify-external-pane PATH", nothing else
        VerifyBundledPanes, // "--verify-bundled-panes", nothing else
    };
    Mode mode = Mode::Run;
    std::string externalPanePath;
    // "-key value" pairs, in order, for the user-defaults argument domain.
    std::vector<std::string> defaultsArguments;
    // "--name" and "--name=value" options, passed on to the application object.
    std::vector<std::string> applicationOptions;
    // Everything else: addresses and files, in order.
    std::vector<std::string> openArguments;

    // `args` holds the arguments after the program name.
    static LaunchArguments parse(const std::vector<std::string>& args);

    // The value of a "-key value" pair (the last one wins), or empty.
    std::string defaultsValue(const std::string& key) const;
};

// The environment variable that asks for unbuffered standard output and error,
// and the line written when it is honoured.
inline constexpr const char* kUnbufferedStdioVariable = "QEX_UNBUFFERED_STDIO";
inline constexpr const char* kUnbufferedStdioLine = "stdout and stderr unbuffered";

} // namespace orvane
