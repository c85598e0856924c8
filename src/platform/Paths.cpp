#include "platform/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace orvane::Paths {

static std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string homeDir()
{
    std::string h = env("HOME");
    if (!h.empty())
        return h;
    if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

static std::string xdg(const char* var, const char* fallback)
{
    std::string v = env(var);
    // Relative values are invalid under the XDG rules and are ignored.
    if (!v.empty() && v[0] == '/')
        return v;
    return join(homeDir(), fallback);
}

std::string userDataDir() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::string userConfigDir() { return xdg("XDG_CONFIG_HOME", ".config"); }
std::string userCacheDir() { return xdg("XDG_CACHE_HOME", ".cache"); }

std::string tempDir()
{
    std::string t = env("TMPDIR");
    return t.empty() ? "/tmp" : t;
}

std::string appConfigDir() { return join(userConfigDir(), "orvane"); }
std::string appCacheDir() { return join(userCacheDir(), "Orvane"); }

std::string join(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    bool aSlash = a.back() == '/';
    bool bSlash = b.front() == '/';
    if (aSlash && bSlash)
        return a + b.substr(1);
    if (aSlash || bSlash)
        return a + b;
    return a + "/" + b;
}

} // namespace orvane::Paths
