#include "browser/apps/DefaultApplications.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>

namespace orvane::DefaultApplications {
namespace {

constexpr const char* kHttp = "x-scheme-handler/http";
constexpr const char* kHttps = "x-scheme-handler/https";
constexpr const char* kFeed = "x-scheme-handler/feed";

std::vector<std::string> handlers(const char* type)
{
    std::vector<std::string> ids;
    GList* all = g_app_info_get_all_for_type(type);
    for (GList* l = all; l; l = l->next) {
        const char* id = g_app_info_get_id(G_APP_INFO(l->data));
        if (id && *id && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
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
    if (id && *id)
        out = id;
    g_object_unref(info);
    return out;
}

void setDefault(const std::string& identifier, std::initializer_list<const char*> types)
{
    GDesktopAppInfo* info = g_desktop_app_info_new(identifier.c_str());
    if (!info)
        return;
    for (const char* type : types)
        g_app_info_set_as_default_for_type(G_APP_INFO(info), type, nullptr);
    g_object_unref(info);
}

} // namespace

std::vector<std::string> installedBrowserIdentifiers()
{
    std::vector<std::string> ids = handlers(kHttps);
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

void setDefaultBrowserWithIdentifier(const std::string& identifier)
{
    setDefault(identifier, {kHttp, kHttps, "text/html"});
}

void setDefaultFeedViewerWithIdentifier(const std::string& identifier) { setDefault(identifier, {kFeed}); }

bool applicationExists(const std::string& identifier)
{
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
    if (!g_str_has_suffix(identifier.c_str(), ".desktop"))
        return {};
    GDesktopAppInfo* info = g_desktop_app_info_new(identifier.c_str());
    if (!info)
        return {};
    const char* file = g_desktop_app_info_get_filename(info);
    bool same = false;
    if (file) {
        GFile* a = g_file_new_for_path(file);
        GFile* b = g_file_new_for_path(path.c_str());
        same = g_file_equal(a, b);
        g_object_unref(a);
        g_object_unref(b);
    }
    g_object_unref(info);
    return same ? identifier : std::string();
}

} // namespace orvane::DefaultApplications
