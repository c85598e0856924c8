#pragma once
// Toolbar items made from the user's own programs: every executable file in the
// profile's "Scripts" folder (searched recursively, hidden entries included)
// becomes an item "ScriptItem:<full path>" that runs the program when the user
// clicks it, and never otherwise. The program is started directly (no shell),
// with no arguments, only while its path still lies inside the scripts folder
// and is an executable regular file.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class ToolbarScriptItem {
public:
    // "<profile>/Scripts".
    static std::string scriptsFolder();
    // One identifier per script found, in a stable (sorted) walk of the folder;
    // empty when the folder is missing.
    static std::vector<std::string> scriptItemIdentifiers();
    static std::vector<std::string> scriptItemIdentifiers(const std::string& folder);

    // Nothing for an identifier without the prefix.
    static std::optional<ToolbarScriptItem> initWithItemIdentifier(const std::string& identifier);

    const std::string& identifier() const { return m_identifier; }
    std::string scriptPath() const;
    std::string scriptName() const;
    std::string label() const { return scriptName(); }
    std::string paletteLabel() const;
    std::string toolTip() const;

    // The outcome of a run, reported on the main loop.
    struct Result {
        enum class Kind { Succeeded, Cancelled, LoadFailed, Failed };
        Kind kind = Kind::Succeeded;
        std::string message; // what to show (Failed) or log (LoadFailed)
    };
    using Completion = std::function<void(const Result&)>;
    // Starts the program (asynchronously). A program that cannot be started, or
    // that is no longer a program inside the scripts folder, reports LoadFailed
    // at once (and logs "Error loading script at <path>: <message>"); a non-zero
    // exit reports Failed with "The script returned an error."; a program ended
    // by an interrupt or termination signal reports Cancelled.
    void runScript(Completion completion) const;
    void runScript(const std::string& scriptsFolderPath, Completion completion) const;

private:
    explicit ToolbarScriptItem(std::string identifier) : m_identifier(std::move(identifier)) {}
    std::string m_identifier;
};

} // namespace orvane
