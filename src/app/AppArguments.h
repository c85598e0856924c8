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
    // Everything else: addresses and files, in order; empty arguments are left out.
    std::vector<std::string> openArguments;
    // Why addresses were left out of openArguments (and "-url" pairs out of
    // defaultsArguments), one message each: text that is not UTF-8 is no
    // address. A file name is bytes, so one that names an existing file stays.
    std::vector<std::string> refusals;

    // `args` holds the arguments after the program name.
    static LaunchArguments parse(const std::vector<std::string>& args);

    // The message for an address or file name that cannot be opened, or empty.
    static std::string openArgumentRefusal(const std::string& argument);

    // The value of a "-key value" pair (the last one wins), or empty.
    std::string defaultsValue(const std::string& key) const;

private:
    void addOpenArgument(const std::string& argument);
};

// The environment variable that asks for unbuffered standard output and error,
// and the line written when it is honoured.
inline constexpr const char* kUnbufferedStdioVariable = "QEX_UNBUFFERED_STDIO";
inline constexpr const char* kUnbufferedStdioLine = "stdout and stderr unbuffered";

} // namespace orvane
