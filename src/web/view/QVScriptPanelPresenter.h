#pragma once
// Shows the page's script panels (alert, confirm, text prompt) modally for a browser
// view. The program registers the presenter built on its alert panels at start-up;
// without one, WebKit shows its own panel inside the page.

#include <optional>
#include <string>

namespace orvane {

class QVScriptPanelPresenter {
public:
    virtual ~QVScriptPanelPresenter() = default;

    // `parentWindow`: the window for prompts (a GtkWindow) or null for application-modal.
    virtual void alert(void* parentWindow, const std::string& title, const std::string& text) = 0;
    virtual bool confirm(void* parentWindow, const std::string& title, const std::string& text) = 0;
    // The edited text when the user confirms, nothing otherwise.
    virtual std::optional<std::string> prompt(void* parentWindow, const std::string& title, const std::string& text,
                                              const std::string& promptText) = 0;

    static QVScriptPanelPresenter* shared();
    static void setShared(QVScriptPanelPresenter* presenter);
};

} // namespace orvane
