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
    // Activates the visible window whose title is exactly `title` (waiting for it).
    bool activateWindowNamed(const std::string& title) const;
    // Activates the visible window of process `pid` whose title is `title` (empty: any).
    bool activateWindowOfProcess(int pid, const std::string& title) const;

private:
    bool activate(const std::vector<std::string>& search) const;

    std::string m_name;
    int m_xvfb = 0;
    int m_windowManager = 0;
    bool m_windowManagerReady = false;
};

} // namespace orvane::test
