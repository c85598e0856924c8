/*
 * Works out folder paths from environment variables, falling back to places beneath the home
 * folder. The XDG folders all go through one helper, and the application's folders are joined onto
 * those. Apart from the user database and the one settings file that documentsDir reads, it only
 * builds strings: no folder is created here.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace orvane::Paths {

// An unset variable and an empty one look the same to callers, and both lead to the fallback.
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
    // With XDG_CACHE_HOME set to "cache" the value is passed over and the answer is ".cache" in
    // the home folder.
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

std::string documentsDir()
{
    // Lines of the form XDG_DOCUMENTS_DIR="$HOME/Documents" or ="/absolute/path".
    std::ifstream in(join(userConfigDir(), "user-dirs.dirs"));
    // A missing file ends the loop at once and leaves the result empty. When several lines are
    // usable, the last one wins.
    std::string line, found;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(in, line)) {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        // Searching from the end drops whatever follows the closing quote.
        auto close = value.rfind('"');
        if (close == std::string::npos)
            continue;
        value.erase(close);
        // The sixth character is checked so that "$HOMEWORK/x" is not taken for the home folder.
        // Values that are neither absolute nor under $HOME are ignored.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            found = join(homeDir(), value.substr(5));
        else if (!value.empty() && value[0] == '/')
            found = value;
    }
    // "$HOME/" therefore gives the home folder without its slash, while a lone "/" is kept.
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    return found;
}

std::string appConfigDir() { return join(userConfigDir(), "orvane"); }
std::string appCacheDir() { return join(userCacheDir(), "Orvane"); }

// An absolute second part does not replace the first: "/a/" and "/b" give "/a/b". An empty part
// returns the other unchanged.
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
