/*
 * Runs the two command-line pane checks against the trust check and catalog registered beforehand.
 * Each check writes its result as lines to the sink and returns 0 or 1 as the status.
 */
#include "app/PaneVerification.h"


namespace orvane::PaneVerification {
namespace {

// Set by the two setters and not owned: the objects must outlive the checks.
PreferencePaneTrust* gTrust = nullptr;
BundledPaneCatalog* gCatalog = nullptr;

constexpr const char* kPaneTrustErrorDomain = "OrvanePreferencePaneTrust";

} // namespace

const std::vector<std::string>& bundledPaneNames()
{
    static const std::vector<std::string> names = {"Appearance", "Downloads", "General", "History",
                                                   "Privacy",    "Security",  "Tabs",    "WebFeatures"};
    return names;
}

void setPreferencePaneTrust(PreferencePaneTrust* trust) { gTrust = trust; }
void setBundledPaneCatalog(BundledPaneCatalog* catalog) { gCatalog = catalog; }

int verifyExternalPane(const std::string& path, const LineSink& out)
{
    std::string publisher;
    Error error;
    std::optional<std::string> copy;
    if (gTrust) {
        copy = gTrust->copyVerifiedPaneAtPath(path, &publisher, &error);
    } else {
        // No trusted publisher key can exist without the trust check: refuse.
        error = Error(kPaneTrustErrorDomain, 1, "No trusted publisher key is configured for outside panes");
    }
    if (copy) {
        out("External pane verification: " + publisher);
        return 0;
    }
    out("External pane verification: " + error.description());
    return 1;
}

int verifyBundledPanes(const LineSink& out)
{
    // Stops at the first failure: if "General" does not load, the output is two PASS lines and one
    // FAIL line, and the status is 1.
    for (const std::string& name : bundledPaneNames()) {
        if (!gCatalog || !gCatalog->hasPane(name)) {
            out("FAIL: bundled pane " + name + ": (null)");
            return 1;
        }
        std::optional<Error> error;
        if (!gCatalog->loadPane(name, &error)) {
            // A catalog may fail without an error, as FolderPaneCatalog does for a folder it
            // cannot open as a pane; the text is then "(null)".
            out("FAIL: bundled pane " + name + ": " + (error ? error->description() : std::string("(null)")));
            return 1;
        }
        out("PASS: bundled pane " + name);
    }
    return 0;
}

} // namespace orvane::PaneVerification
