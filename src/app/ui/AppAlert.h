#pragma once
// The application shell's own small alerts: a modal window with a message, an
// informative text, buttons (the first is the default and sits rightmost) and
// an optional check box. Open menus close first. Responses count from 1000 for
// the first button; closing the window answers kModalResponseAbort.

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct AppAlertRequest {
    enum class Style { Informational, Warning, Critical };
    Style style = Style::Warning;
    std::string messageKey; // the key of the message (prepared test answers use it)
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
    std::optional<std::string> checkBox; // label; starts unchecked
    int escapeButton = -1;               // index of the button Escape presses, if any
};

struct AppAlertResult {
    int response = 0;
    bool checked = false;
};

namespace AppAlert {
AppAlertResult run(const AppAlertRequest& request);
}

} // namespace orvane
