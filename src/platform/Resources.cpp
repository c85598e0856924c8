/*
 * Finds resources in the compiled-in bundle and hands out their paths, bytes or parsed property
 * lists. Name lookups go through resourcePath, which searches an index filled from all(); data
 * then copies out the bytes and propertyList parses them. The bundle, the listing and the index
 * are set up on first use and kept for later calls.
 */
#include "platform/Resources.h"

#include "platform/PropertyList.h"

#include <gio/gio.h>
#include <map>
#include <mutex>

extern "C" GResource* orvane_get_resource(void);
extern "C" void orvane_register_resource(void);

namespace orvane::Resources {

static GResource* bundle()
{
    static GResource* res = [] {
        // Registers the bundle with GIO (for resource:// users such as GTK) and answers it.
        orvane_register_resource();
        return orvane_get_resource();
    }();
    return res;
}

static void collect(const std::string& dir, std::vector<std::string>& out)
{
    gchar** children = g_resource_enumerate_children(bundle(), dir.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!children)
        return;
    for (gchar** c = children; *c; ++c) {
        // GIO marks a folder with a trailing slash, so the joined path of a folder can be passed
        // straight back in as dir.
        std::string child = dir + *c;
        if (child.back() == '/')
            collect(child, out);
        else
            out.push_back(child.substr(std::string(kPrefix).size()));
    }
    g_strfreev(children);
}

std::vector<std::string> all()
{
    static std::vector<std::string> list = [] {
        std::vector<std::string> v;
        collect(kPrefix, v);
        return v;
    }();
    return list;
}

std::optional<std::string> resourcePath(const std::string& name)
{
    // Guards both the filling of the index and the search in it.
    static std::mutex mutex;
    static std::map<std::string, std::string> byName;
    std::lock_guard lock(mutex);
    if (byName.empty()) {
        for (const auto& rel : all()) {
            auto slash = rel.rfind('/');
            std::string base = slash == std::string::npos ? rel : rel.substr(slash + 1);
            // strings/Localizable.strings is entered twice, as Localizable.strings and under its
            // whole relative path.
            byName.emplace(base, rel); // the first one wins
            byName.emplace(rel, rel);
        }
    }
    auto it = byName.find(name);
    if (it == byName.end())
        return std::nullopt;
    return std::string(kPrefix) + it->second;
}

std::optional<std::string> data(const std::string& name)
{
    auto path = resourcePath(name);
    if (!path)
        return std::nullopt;
    GBytes* bytes = g_resource_lookup_data(bundle(), path->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!bytes)
        return std::nullopt;
    gsize size = 0;
    const char* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // The size is passed along so that zero bytes survive; an empty resource gives an empty
    // string, not nullopt.
    std::string out(p ? p : "", size);
    g_bytes_unref(bytes);
    return out;
}

bool exists(const std::string& name) { return resourcePath(name).has_value(); }

std::optional<Value> propertyList(const std::string& name)
{
    auto bytes = data(name);
    if (!bytes)
        return std::nullopt;
    return PropertyList::parse(*bytes);
}

} // namespace orvane::Resources
