#pragma once
// The two command-line checks of preference panes, run instead of the
// application: one outside pane through the trust check, or the panes that come
// with the application. Both report through output lines and the exit status.
//
// The process entry registers the folder of the panes that come with the
// application and the trust check; without them every check fails.

#include "platform/Error.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The trust check of panes that do not come with the application.
class PreferencePaneTrust {
public:
    virtual ~PreferencePaneTrust() = default;
    // The path of a verified private copy of the pane, with the publisher text;
    // nothing with the error set when the pane is not trusted.
    virtual std::optional<std::string> copyVerifiedPaneAtPath(const std::string& path, std::string* publisher,
                                                              Error* error) = 0;
};

// The panes built into the application.
class BundledPaneCatalog {
public:
    virtual ~BundledPaneCatalog() = default;
    virtual bool hasPane(const std::string& name) = 0;
    // Loads the pane and checks that it is a preference pane; false with the
    // error set (when there is one) otherwise.
    virtual bool loadPane(const std::string& name, std::optional<Error>* error) = 0;
};

namespace PaneVerification {

// The names checked, in order.
const std::vector<std::string>& bundledPaneNames();

void setPreferencePaneTrust(PreferencePaneTrust* trust);
void setBundledPaneCatalog(BundledPaneCatalog* catalog);

using LineSink = std::function<void(const std::string&)>;

// "External pane verification: ..." with the publisher or the error; 0 when trusted, else 1.
int verifyExternalPane(const std::string& path, const LineSink& out);
// "PASS: bundled pane NAME" for each pane that comes with the application,
// "FAIL: bundled pane NAME: ERROR" at the first that fails (answering 1), else 0.
int verifyBundledPanes(const LineSink& out);

} // namespace PaneVerification
} // namespace orvane
