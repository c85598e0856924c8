#pragma once
// Hands an address whose scheme neither WebKit nor the program serves to another
// application. The owner of the chooser registers it at start-up; until then such
// addresses are dropped with a log line.

#include <string>

namespace orvane {

class QVSchemeHandoff {
public:
    virtual ~QVSchemeHandoff() = default;

    // `parentWindow`: the window for prompts (a GtkWindow), or null for application-modal.
    virtual void openExternalURL(const std::string& url, void* parentWindow) = 0;

    static QVSchemeHandoff& shared();
    static void setShared(QVSchemeHandoff* handoff);
};

} // namespace orvane
