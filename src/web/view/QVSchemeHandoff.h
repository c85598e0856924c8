#pragma once
// Hands an address whose scheme neither WebKit nor the program serves to another
// application. The web configuration registers the program's chooser before the
// first view is made.

#include <string>

namespace orvane {

class QVSchemeHandoff {
public:
    virtual ~QVSchemeHandoff() = default;

    // `parentWindow`: the window for prompts (a GtkWindow), or null for application-modal.
    virtual void openExternalURL(const std::string& url, void* parentWindow) = 0;

    // The registered hand-off; null before one was registered.
    static QVSchemeHandoff* shared();
    static void setShared(QVSchemeHandoff* handoff);
};

} // namespace orvane
