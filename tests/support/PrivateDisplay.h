#pragma once
// A display of the test's own (Xvfb) with a window manager (openbox), for tests
// that press real keys through the X server (xdotool, XTest): the keys then take
// GTK's whole path, which GTK's own API cannot synthesize. Tests that share the
// display of the test run would steal each other's focus, hence a private one.
//
// A ui test that drives its own windows makes one before GTK starts:
//     static orvane::test::PrivateDisplay display(orvane::test::PrivateDisplay::ForThisProcess);
// (a static object, so that DISPLAY is set before the test main opens GTK).
// A test that starts the program makes one and passes name() as its DISPLAY.

#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

class PrivateDisplay {
public:
    enum Use { ForChildren, ForThisProcess };
    explicit PrivateDisplay(Use use = ForChildren);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool ok() const { return !m_name.empty() && m_windowManagerReady; }
    const std::string& name() const { return m_name; } // ":N"

    // Runs xdotool on this display with these arguments; answers its exit status
    // (-1 when it could not start or did not end within `seconds`). The main loop
    // keeps running meanwhile.
    int xdotool(const std::vector<std::string>& args, double seconds = 15) const;
    // Runs xdotool and answers what it printed, or nothing when it failed.
    std::optional<std::string> xdotoolOutput(const std::vector<std::string>& args) const;
    // The id of the visible window titled exactly `title`, waiting for it until
    // the deadline; nothing when none came.
    std::optional<std::string> windowTitled(const std::string& title, double seconds = 20) const;
    // Makes the window of that id the active one, so that keys go to it.
    bool activateWindow(const std::string& window) const;
    // Keys as xdotool names them ("ctrl+t", "Return"), and typed text.
    bool key(const std::string& keys) const;
    bool type(const std::string& text) const;
    // A click with the pointer at the middle of the window, with modifier keys
    // ("ctrl", "shift", "ctrl+shift" or none) held until the program has seen it.
    bool clickMiddleOf(const std::string& window, int button, const std::string& modifiers) const;
    // Activates the visible window whose title is exactly `title` (waiting for it).
    bool activateWindowNamed(const std::string& title) const;
    // Activates the visible window of process `pid` whose title is `title` (empty:
    // any), once the window manager has taken it on, and waits until it has the
    // keyboard focus.
    bool activateWindowOfProcess(int pid, const std::string& title) const;

private:
    bool activate(const std::vector<std::string>& search) const;

    std::string m_name;
    int m_xvfb = 0;
    int m_windowManager = 0;
    bool m_windowManagerReady = false;
};

} // namespace orvane::test
