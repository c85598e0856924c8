/*
 * Asks GIO which applications handle web and feed links, and sets the user's defaults for them.
 * Applications go in and out as desktop-file ids in plain strings; the GIO objects behind them are
 * loaded in each call and released before it returns, so callers have nothing to free. Setting a
 * default, by identifier or for this program, ends in one loop over content types. For this
 * program a desktop entry is written first when GIO finds none, because GIO registers desktop
 * entries and not bare executables.
 */
#include "browser/apps/DefaultApplications.h"

#include "platform/Error.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "platform/Resources.h"
#include "profile/AppStrings.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>

namespace orvane::DefaultApplications {
namespace {

// The default browser is read from the http scheme and the list of browsers from https, so the
// default may be an application the list lacks.
constexpr const char* kHttp = "x-scheme-handler/http";
constexpr const char* kHttps = "x-scheme-handler/https";
constexpr const char* kFeed = "x-scheme-handler/feed";

std::vector<std::string> handlers(const char* type)
{
    std::vector<std::string> ids;
    GList* all = g_app_info_get_all_for_type(type);
    for (GList* l = all; l; l = l->next) {
        const char* id = g_app_info_get_id(G_APP_INFO(l->data));
        // GIO has no id for an application that did not come from a desktop file, and without one
        // it could not be found again later.
        if (id && *id && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    // Frees the list and drops the reference on each application; the ids were copied into strings
    // before.
    g_list_free_full(all, g_object_unref);
    return ids;
}

std::optional<std::string> defaultFor(const char* type)
{
    GAppInfo* info = g_app_info_get_default_for_type(type, false);
    if (!info)
        return std::nullopt;
    const char* id = g_app_info_get_id(info);
    std::optional<std::string> out;
    // The id belongs to info, so it is copied before the release below. A missing or empty id
    // counts as no default, so an optional that holds a value holds a non-empty string.
    if (id && *id)
        out = id;
    g_object_unref(info);
    return out;
}

// An initializer_list does not own its elements; at namespace scope the array behind it lasts as
// long as the program, so passing the list on is fine.
constexpr std::initializer_list<const char*> kBrowserTypes = {kHttp, kHttps, "text/html"};

// Stops at the first type GIO refuses.
bool setDefault(GDesktopAppInfo* info, std::initializer_list<const char*> types, Error* error)
{
    // Types set before a refusal stay set: when https is refused, http already points to the new
    // application and text/html is not tried.
    for (const char* type : types) {
        GError* e = nullptr;
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type, &e)) {
            Error reason = Error::fromGError(e);
            g_clear_error(&e);
            return fail(error, reason);
        }
    }
    return true;
}

bool setDefault(const std::string& identifier, std::initializer_list<const char*> types, Error* error)
{
    // An unknown identifier fails here, before any type has been changed.
    GDesktopAppInfo* info = g_desktop_app_info_new(identifier.c_str());
    if (!info)
        return fail(error, Error(Error::kCocoaDomain, 4, AppStrings::format("UnknownApplicationFormat", {identifier})));
    const bool ok = setDefault(info, types, error);
    g_object_unref(info);
    return ok;
}

// A desktop entry's argument: double-quoted, with the characters that quoting
// leaves special escaped, and a percent sign doubled (it starts a field code).
std::string quotedArgument(const std::string& argument)
{
    // The path /opt/a$b/50% x becomes "/opt/a\$b/50%% x" with the quotes; the space needs no
    // escape inside them.
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        else if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

// A value of a desktop entry's string key: backslashes and control characters escaped.
std::string escapedValue(const std::string& value)
{
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string runningProgram()
{
    // The link to this process's own executable. GLib returns null when it cannot be read, which a
    // std::string must not be built from, so the caller gets an empty string to test.
    gchar* path = g_file_read_link("/proc/self/exe", nullptr);
    std::string out = path ? path : "";
    g_free(path);
    return out;
}

} // namespace

std::vector<std::string> installedBrowserIdentifiers()
{
    std::vector<std::string> ids = handlers(kHttps);
    // An application that handles http but not https is missing from the handlers and joins the
    // list here.
    std::string def = defaultBrowserIdentifier();
    if (!def.empty() && std::find(ids.begin(), ids.end(), def) == ids.end())
        ids.push_back(def);
    return ids;
}

std::vector<std::string> installedFeedViewerIdentifiers()
{
    std::vector<std::string> ids = handlers(kFeed);
    if (auto def = defaultFeedViewerIdentifier(); def && std::find(ids.begin(), ids.end(), *def) == ids.end())
        ids.push_back(*def);
    return ids;
}

std::string defaultBrowserIdentifier() { return defaultFor(kHttp).value_or(std::string()); }

std::optional<std::string> defaultFeedViewerIdentifier() { return defaultFor(kFeed); }

bool setDefaultBrowserWithIdentifier(const std::string& identifier, Error* error)
{
    return setDefault(identifier, kBrowserTypes, error);
}

void setDefaultFeedViewerWithIdentifier(const std::string& identifier) { setDefault(identifier, {kFeed}, nullptr); }

std::string desktopEntryForProgram(const std::string& programPath)
{
    const std::string shipped = Resources::data("app/org.orvane.Orvane.desktop").value_or("");
    // Quoting comes first and escaping second, because a reader undoes them in the opposite order:
    // it unescapes the value, then splits it into arguments. A dollar sign in the path thus ends
    // up behind two backslashes. The field code %U stays outside the quotes, where the desktop
    // replaces it with the links to open.
    const std::string exec = "Exec=" + escapedValue(quotedArgument(programPath)) + " %U";
    std::string out;
    std::size_t start = 0;
    // A last line without a line break is taken up to the end of the text and gets one. An empty
    // text gives an empty result.
    while (start < shipped.size()) {
        std::size_t end = shipped.find('\n', start);
        if (end == std::string::npos)
            end = shipped.size();
        const std::string line = shipped.substr(start, end - start);
        // Searching backwards from position 0 tests just the start of the line, so a line that
        // begins with TryExec= is copied unchanged.
        out += (line.rfind("Exec=", 0) == 0 ? exec : line) + "\n";
        start = end + 1;
    }
    return out;
}

bool makeOwnApplicationDefaultBrowser(Error* error)
{
    // An entry that GIO already knows is used as it is, and no file is written.
    GDesktopAppInfo* info = g_desktop_app_info_new(kOwnIdentifier);
    if (!info) {
        // GIO reads the user's folder it found at its first use.
        const std::string folder = Paths::join(g_get_user_data_dir(), "applications");
        const std::string path = Paths::join(folder, kOwnIdentifier);
        // Read before the folder is created, so failing here leaves the disk untouched.
        const std::string program = runningProgram();
        if (program.empty())
            return fail(error, Error(Error::kCocoaDomain, 4, AppStrings::text("ProgramFileNotFound")));
        if (!FileUtil::createDirectories(folder, error, 0755) ||
            !FileUtil::writeFileAtomically(path, desktopEntryForProgram(program), error))
            return false;
        // Loaded by path, since the lookup by identifier has just failed. The id must still be the
        // expected one, because the other functions and the menus compare applications by it.
        info = g_desktop_app_info_new_from_filename(path.c_str());
        const char* id = info ? g_app_info_get_id(G_APP_INFO(info)) : nullptr;
        if (!id || std::string(id) != kOwnIdentifier) {
            if (info)
                g_object_unref(info);
            return fail(error, Error(Error::kCocoaDomain, 4, AppStrings::format("DesktopFileNotReadFormat", {path})));
        }
    }
    const bool ok = setDefault(info, kBrowserTypes, error);
    g_object_unref(info);
    return ok;
}

bool applicationExists(const std::string& identifier)
{
    // The answer holds for this moment only; the application can be removed later, so menus check
    // when they are built and registration checks again.
    GDesktopAppInfo* info = g_desktop_app_info_new(identifier.c_str());
    if (!info)
        return false;
    g_object_unref(info);
    return true;
}

std::string displayName(const std::string& identifier)
{
    GDesktopAppInfo* info = g_desktop_app_info_new(identifier.c_str());
    if (!info)
        return {};
    // The text belongs to info and is copied before info is released.
    std::string name = g_app_info_get_display_name(G_APP_INFO(info));
    g_object_unref(info);
    return name;
}

std::string iconName(const std::string& identifier)
{
    GDesktopAppInfo* info = g_desktop_app_info_new(identifier.c_str());
    if (!info)
        return {};
    std::string name;
    // The icon is borrowed from info and must not be released here, while its text form is newly
    // allocated and must be freed.
    if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info))) {
        if (gchar* text = g_icon_to_string(icon)) {
            name = text;
            g_free(text);
        }
    }
    g_object_unref(info);
    return name;
}

std::string identifierForDesktopFile(const std::string& path)
{
    gchar* base = g_path_get_basename(path.c_str());
    std::string identifier = base ? base : "";
    g_free(base);
    // A name such as notes.txt stops here, before the desktop is asked.
    if (!g_str_has_suffix(identifier.c_str(), ".desktop"))
        return {};
    GDesktopAppInfo* info = g_desktop_app_info_new(identifier.c_str());
    if (!info)
        return {};
    const char* file = g_desktop_app_info_get_filename(info);
    // Knowing the name is not enough: a foo.desktop in a download folder may share its name with
    // an installed one, and accepting it would register the installed application in place of the
    // file picked.
    bool same = false;
    if (file) {
        GFile* a = g_file_new_for_path(file);
        GFile* b = g_file_new_for_path(path.c_str());
        // This compares locations without reading the disk, so two paths that reach one file
        // through a link count as different.
        same = g_file_equal(a, b);
        g_object_unref(a);
        g_object_unref(b);
    }
    g_object_unref(info);
    return same ? identifier : std::string();
}

} // namespace orvane::DefaultApplications
