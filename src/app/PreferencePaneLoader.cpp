/*
 * Finds preference pane folders, loads their modules and makes their pane objects on demand.
 * loadPreferencePanesAtPath reads each candidate with PaneBundle::open, filters it by signature
 * and identifier, sends panes from outside the application's own folder through the trust check
 * and a question, and has loadPaneCode fetch the entry function. The bundles and entry functions,
 * kept under unique identifiers, then serve the methods for order, labels, icons and pane
 * creation, so folders must be loaded first. FolderPaneCatalog reuses the same loading step for
 * the command-line check.
 */
#include "app/PreferencePaneLoader.h"

#include "app/PaneVerification.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <glib.h>
#include <gmodule.h>

#include <algorithm>
#include <filesystem>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Gives a folder one spelling so that two paths can be compared as text: links in the existing
// part are resolved and final slashes dropped. Without links, "/opt/panes/" becomes "/opt/panes",
// while "/" stays.
std::string standardized(const std::string& path)
{
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    if (ec)
        p = fs::path(path).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

std::optional<PaneBundle> PaneBundle::open(const std::string& path)
{
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
        return std::nullopt;
    auto info = PropertyList::readFile(Paths::join(path, "Info.plist"));
    if (!info || !info->isDictionary())
        return std::nullopt;
    PaneBundle bundle;
    bundle.path = path;
    bundle.info = *info;
    bundle.identifier = info->get("CFBundleIdentifier").asString();
    bundle.signature = info->get("CFBundleSignature").asString();
    return bundle;
}

// An empty result is reported by loadPaneCode as a missing module. "Tabs.so" gives a path inside
// the pane folder; "../Tabs.so" contains a slash and gives nothing.
std::string PaneBundle::executablePath() const
{
    const std::string& executable = info.get("CFBundleExecutable").asString();
    // The module must be a file of the pane's own folder.
    if (executable.empty() || executable.find('/') != std::string::npos || executable == "..")
        return {};
    return Paths::join(path, executable);
}

// Either pointer may be null, and then no outside pane is loaded; panes of the own folder need
// neither.
PreferencePaneLoader::PreferencePaneLoader(std::string ownPaneFolder, PreferencePaneTrust* trust,
                                           PaneLoaderQuestions* questions)
    : m_ownFolder(standardized(ownPaneFolder)), m_trust(trust), m_questions(questions)
{
}

PreferencePaneLoader::~PreferencePaneLoader() = default;

std::string PreferencePaneLoader::applicationPaneFolder()
{
    if (const char* env = g_getenv("ORVANE_PREFERENCE_PANES_DIR"); env && *env)
        return env;
#ifdef ORVANE_PANES_BUILD_DIR
    if (g_file_test(ORVANE_PANES_BUILD_DIR, G_FILE_TEST_IS_DIR))
        return ORVANE_PANES_BUILD_DIR;
#endif
#ifdef ORVANE_PANES_INSTALL_DIR
    return ORVANE_PANES_INSTALL_DIR;
#else
    return {};
#endif
}

std::vector<std::string> PreferencePaneLoader::paneFolders(const std::string& ownFolder, const std::string& profilePath)
{
    std::vector<std::string> folders = {ownFolder, standardized(Paths::join(profilePath, "PreferencePanes"))};
    // The machine-wide folder of outside panes.
    std::string machine = "/usr/local/share/orvane/PreferencePanes";
    // Set but empty, the variable switches the machine-wide folder off.
    if (const char* env = g_getenv("ORVANE_MACHINE_PANES_DIR"))
        machine = env;
    if (!machine.empty() && g_file_test(machine.c_str(), G_FILE_TEST_IS_DIR))
        folders.push_back(standardized(machine));
    return folders;
}

void PreferencePaneLoader::loadPreferencePanesAtPath(const std::string& folder)
{
    std::error_code ec;
    std::vector<std::string> entries;
    // Errors go to ec instead of being thrown, so a missing folder gives no entries.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path().string());
    // Directory order is unspecified; sorting makes it repeatable which of two panes with one
    // identifier is loaded.
    std::sort(entries.begin(), entries.end());
    const bool outside = standardized(folder) != m_ownFolder;

    for (const std::string& path : entries) {
        auto bundle = PaneBundle::open(path);
        if (!bundle)
            continue;
        if (bundle->signature != "QPLN" && bundle->signature != "VNTL") {
            Log::message("%s not loaded as Orvane pref pane: signature is not 'QPLN'", path.c_str());
            continue;
        }
        if (bundle->identifier.empty()) {
            Log::message("%s not loaded as Orvane pref pane: it has no identifier", path.c_str());
            continue;
        }
        // Only loaded panes count, so one that failed does not block a later one with the same
        // identifier. Tested before the trust check, so that the user gets no question about a
        // duplicate.
        if (bundleForIdentifier(bundle->identifier)) {
            Log::message("%s not loaded as Orvane pref pane: already loaded pane with identifier %s", path.c_str(),
                      bundle->identifier.c_str());
            continue;
        }
        if (outside) {
            std::string publisher;
            Error error;
            std::optional<std::string> copy;
            if (m_trust)
                copy = m_trust->copyVerifiedPaneAtPath(path, &publisher, &error);
            else
                error = Error("OrvanePreferencePaneTrust", 1, "No trust check is available");
            if (!copy) {
                Log::message("External preference pane refused at %s: %s", path.c_str(), error.description().c_str());
                if (m_questions)
                    m_questions->tellPaneNotVerified(path, error);
                continue;
            }
            if (!m_questions || !m_questions->askToLoadOutsidePane(path, publisher))
                continue;
            // From here on the verified copy is used, not the folder it came from. Its identifier
            // and signature must match those tested above; otherwise the duplicate and signature
            // tests would have been made for a different pane.
            auto verified = PaneBundle::open(*copy);
            if (!verified || verified->identifier != bundle->identifier || verified->signature != bundle->signature)
                continue;
            bundle = std::move(verified);
        }
        Error error;
        PaneEntryFunction entry = loadPaneCode(*bundle, &error);
        if (!entry) {
            Log::message("%s not loaded as Orvane pref pane: %s", path.c_str(), error.description().c_str());
            continue;
        }
        // Stored before the next line moves the bundle, after which its identifier can no longer
        // be relied on.
        m_entries[bundle->identifier] = entry;
        m_paneBundles.push_back(std::move(*bundle));
    }
}

// Opens the module and finds its entry function without calling it. The module is bound locally,
// so panes that export the same entry name do not collide.
PaneEntryFunction PreferencePaneLoader::loadPaneCode(const PaneBundle& bundle, Error* error)
{
    std::string executable = bundle.executablePath();
    if (executable.empty() || !g_file_test(executable.c_str(), G_FILE_TEST_IS_REGULAR)) {
        fail(error, Error(Error::kCocoaDomain, 4, "The pane's module is missing"));
        return nullptr;
    }
    // Panes stay loaded for the life of the process.
    GModule* module = g_module_open(executable.c_str(), GModuleFlags(G_MODULE_BIND_LOCAL));
    if (!module) {
        fail(error, Error(Error::kCocoaDomain, 3587, g_module_error()));
        return nullptr;
    }
    gpointer symbol = nullptr;
    if (!g_module_symbol(module, kPaneEntryName, &symbol) || !symbol) {
        g_module_close(module);
        fail(error, Error(Error::kCocoaDomain, 3588, "principal class not a subclass of NSPreferencePane"));
        return nullptr;
    }
    // Keeps the returned function pointer valid, since the module can no longer be unloaded.
    g_module_make_resident(module);
    return reinterpret_cast<PaneEntryFunction>(symbol);
}

bool FolderPaneCatalog::hasPane(const std::string& name)
{
    return g_file_test(Paths::join(m_folder, name + ".prefPane").c_str(), G_FILE_TEST_IS_DIR);
}

// Succeeds when the module opens and exports the entry function; no pane object is made. A folder
// that PaneBundle::open rejects gives false with *error untouched.
bool FolderPaneCatalog::loadPane(const std::string& name, std::optional<Error>* error)
{
    auto bundle = PaneBundle::open(Paths::join(m_folder, name + ".prefPane"));
    if (!bundle)
        return false;
    Error failure;
    if (!PreferencePaneLoader::loadPaneCode(*bundle, &failure)) {
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

const PaneBundle* PreferencePaneLoader::bundleForIdentifier(const std::string& identifier) const
{
    for (const PaneBundle& bundle : m_paneBundles)
        if (bundle.identifier == identifier)
            return &bundle;
    return nullptr;
}

// Listed panes come first, in their given order, without unknown or repeated ones; the remaining
// loaded panes follow. With A, B and C loaded, the list C, X, C, A gives C, A, B.
std::vector<std::string> PreferencePaneLoader::buildPrefPaneIdentifierList(const std::vector<std::string>& listed) const
{
    std::vector<std::string> order;
    for (const std::string& identifier : listed)
        if (bundleForIdentifier(identifier) && std::find(order.begin(), order.end(), identifier) == order.end())
            order.push_back(identifier);
    for (const PaneBundle& bundle : m_paneBundles)
        if (std::find(order.begin(), order.end(), bundle.identifier) == order.end())
            order.push_back(bundle.identifier);
    return order;
}

// Falls back from the panel label to the bundle's name and then to the identifier, which is never
// empty for a loaded pane because loadPreferencePanesAtPath refuses empty ones.
std::string PreferencePaneLoader::labelForPane(const std::string& identifier) const
{
    const PaneBundle* bundle = bundleForIdentifier(identifier);
    if (!bundle)
        return {};
    if (const std::string& label = bundle->info.get("PreferencePanelLabel").asString(); !label.empty())
        return label;
    if (std::string name = bundle->name(); !name.empty())
        return name;
    return identifier;
}

std::string PreferencePaneLoader::imageForPane(const std::string& identifier) const
{
    const PaneBundle* bundle = bundleForIdentifier(identifier);
    if (!bundle)
        return {};
    for (const char* key : {"NSPrefPaneIconFile", "CFBundleIconFile"}) {
        const std::string& file = bundle->info.get(key).asString();
        // A name with a slash could lead out of the pane folder; such a key is skipped, as is one
        // whose file is missing, and the next key is tried.
        if (file.empty() || file.find('/') != std::string::npos)
            continue;
        std::string path = Paths::join(bundle->path, file);
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR))
            return path;
    }
    return {};
}

std::string PreferencePaneLoader::iconNameForPane(const std::string& identifier) const
{
    const PaneBundle* bundle = bundleForIdentifier(identifier);
    if (!bundle)
        return {};
    const std::string& name = bundle->info.get("PreferencePaneIconName").asString();
    return name.find('/') == std::string::npos ? name : std::string();
}

// Makes each pane once and keeps it in m_loadedPanes, which owns it; later calls return the same
// object, whatever host they pass. A failed creation is not remembered, so the next call tries
// again.
PreferencePane* PreferencePaneLoader::paneForIdentifier(const std::string& identifier, PreferencePaneHost* host)
{
    if (auto it = m_loadedPanes.find(identifier); it != m_loadedPanes.end())
        return it->second.get();
    auto entry = m_entries.find(identifier);
    if (entry == m_entries.end())
        return nullptr;
    PreferencePane* pane = entry->second(kPaneInterfaceVersion, host);
    if (!pane)
        return nullptr;
    m_loadedPanes[identifier].reset(pane);
    return pane;
}

} // namespace orvane
