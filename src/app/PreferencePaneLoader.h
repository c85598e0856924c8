#pragma once
// Finds and admits preference panes for the preferences window: the panes of
// the application's own folder, then of the profile's "PreferencePanes" folder,
// then of the machine's. A pane is a folder with "Info.plist" whose
// "CFBundleSignature" is "QPLN" or "VNTL"; the first pane with an identifier
// wins, so an outside pane never replaces one of the application's own. Outside
// panes pass the trust check and the user's consent before their code loads,
// and then load from the verified copy.

#include "app/PaneVerification.h"
#include "app/PreferencePane.h"
#include "platform/Error.h"
#include "platform/Value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {


struct PaneBundle {
    std::string path; // the folder the code loads from
    std::string identifier;
    std::string signature;
    Value info;

    // The folder's information, or nothing when it is not a pane folder.
    static std::optional<PaneBundle> open(const std::string& path);
    std::string name() const { return info.get("CFBundleName").asString(); }
    std::string executablePath() const;
};

// The questions the loader asks; the window's alerts answer them.
class PaneLoaderQuestions {
public:
    virtual ~PaneLoaderQuestions() = default;
    virtual void tellPaneNotVerified(const std::string& path, const Error& error) = 0;
    virtual bool askToLoadOutsidePane(const std::string& path, const std::string& publisher) = 0;
};

// The panes that come with the application, as the command-line check sees them.
class FolderPaneCatalog final : public BundledPaneCatalog {
public:
    explicit FolderPaneCatalog(std::string folder) : m_folder(std::move(folder)) {}
    bool hasPane(const std::string& name) override;
    bool loadPane(const std::string& name, std::optional<Error>* error) override;

private:
    std::string m_folder;
};

class PreferencePaneLoader {
public:
    static constexpr const char* kNotVerifiedTitle = "The external preference pane could not be verified";
    static constexpr const char* kNotVerifiedFormat =
        "%s\n\nAsk its developer for an intact, Developer ID signed and notarized version.";
    static constexpr const char* kLoadOutsideTitle = "Load this external preference pane?";
    static constexpr const char* kLoadOutsideFormat =
        "%s\n\nPublisher: %s\n\nThis pane runs native code with Orvane’s access to your files and approved "
        "resources. Load it for this session?";

    PreferencePaneLoader(std::string ownPaneFolder, PreferencePaneTrust* trust, PaneLoaderQuestions* questions);
    ~PreferencePaneLoader();

    // The application's own pane folder: next to the build's program, else the installed one.
    static std::string applicationPaneFolder();
    // The three folders, in search order (the machine's only when it exists).
    static std::vector<std::string> paneFolders(const std::string& ownFolder, const std::string& profilePath);

    void loadPreferencePanesAtPath(const std::string& folder);
    const std::vector<PaneBundle>& paneBundles() const { return m_paneBundles; }
    const PaneBundle* bundleForIdentifier(const std::string& identifier) const;
    // The toolbar order: the listed identifiers first, then the admitted panes not listed.
    std::vector<std::string> buildPrefPaneIdentifierList(const std::vector<std::string>& listed) const;
    // The label: the pane's own "PreferencePanelLabel", else CFBundleName, else the identifier.
    std::string labelForPane(const std::string& identifier) const;
    // The icon file's path, or empty.
    std::string imageForPane(const std::string& identifier) const;
    // The name of the icon of the desktop's icon theme the pane asks for with
    // "PreferencePaneIconName" (the window's icon when no file gives one), or empty.
    std::string iconNameForPane(const std::string& identifier) const;
    // Makes the pane object once (null when the module does not make one).
    PreferencePane* paneForIdentifier(const std::string& identifier, PreferencePaneHost* host);
    // Loads the code of a pane folder and answers its entry point, or null with the error set.
    static PaneEntryFunction loadPaneCode(const PaneBundle& bundle, Error* error);

private:
    std::string m_ownFolder;
    PreferencePaneTrust* m_trust;
    PaneLoaderQuestions* m_questions;
    std::vector<PaneBundle> m_paneBundles;
    std::map<std::string, PaneEntryFunction> m_entries;
    std::map<std::string, std::unique_ptr<PreferencePane>> m_loadedPanes;
};

} // namespace orvane
