#pragma once
// Hands an address of a scheme neither WebKit nor the program serves to the
// application the desktop registers for it, after asking the user unless the
// user chose to stop being asked for that scheme ("ExternalSchemesOpenedWithoutAsking").

#include "web/view/QVSchemeHandoff.h"

#include <optional>
#include <string>

namespace orvane {

class ContentDispatchChooser final : public QVSchemeHandoff {
public:
    static constexpr const char* kOpenedWithoutAskingKey = "ExternalSchemesOpenedWithoutAsking";

    // The desktop's applications for schemes (GAppInfo by default).
    class Applications {
    public:
        virtual ~Applications() = default;
        // The display name of the application for the URL's scheme ("" when it has
        // none), or nothing when no application handles it.
        virtual std::optional<std::string> applicationNameForURL(const std::string& url) = 0;
        virtual bool openURL(const std::string& url) = 0;
    };
    // The questions (alert panels of the UI layer).
    class Questions {
    public:
        virtual ~Questions() = default;
        virtual void tellNoHandler(const std::string& title, const std::string& text, void* parentWindow) = 0;
        // Answers the button pressed (1 the first) and whether the box was checked.
        virtual int confirm(const std::string& title, const std::string& text, const std::string& button1,
                            const std::string& button2, const std::string& checkMessage, bool& checked,
                            void* parentWindow) = 0;
    };

    // Registers the chooser as the program's scheme hand-off.
    static void install(Questions* questions);
    ContentDispatchChooser(Applications& applications, Questions* questions);

    void openExternalURL(const std::string& url, void* parentWindow) override;
    static Applications& desktopApplications();

private:
    Applications& mApplications;
    Questions* mQuestions;
};

} // namespace orvane
