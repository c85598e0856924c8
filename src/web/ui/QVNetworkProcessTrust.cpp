/*
 * Finds WebKit network processes that descend from this program by reading /proc, and signals them
 * to end so that the certificates they were told to allow are forgotten. The shared instance
 * registers itself with the override manager on first use, which can then ask for the discard.
 */
#include "web/ui/QVNetworkProcessTrust.h"
#include "web/ui/QVWebDownload.h"

#include "web/QVPortTrust.h"

#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "web/ui/QVBrowserResourceLoad.h"

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace orvane {

std::shared_ptr<QVNetworkProcessTrust> QVNetworkProcessTrust::shared()
{
    static auto trust = [] {
        auto t = std::make_shared<QVNetworkProcessTrust>();
        QVCertificateOverrideManager::certificateOverrideManager().registerWebsiteDataStore(t);
        return t;
    }();
    return trust;
}

std::vector<pid_t> QVNetworkProcessTrust::networkProcesses()
{
    // Parent and name of every process, to find our descendants (a sandbox
    // launcher may sit between us and the network process).
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : FileUtil::listDirectory("/proc")) {
        char* end = nullptr;
        long pid = std::strtol(entry.c_str(), &end, 10);
        // Only wholly numeric entries are processes: "1234" passes, while "self" stops the
        // conversion early and is skipped.
        if (!end || *end || pid <= 0)
            continue;
        std::string stat;
        if (!FileUtil::readFile("/proc/" + entry + "/stat", stat))
            continue;
        // "pid (comm) state ppid ..."; the name may hold spaces and parentheses.
        size_t open = stat.find('('), close = stat.rfind(')');
        // In "42 (a b) S 7" the last parenthesis is at index 7, so the name is "a b", the state is
        // at 9 and the parent starts at 11.
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        names[pid_t(pid)] = stat.substr(open + 1, close - open - 1);
        char state = stat[close + 2];
        if (state == 'Z')
            continue;
        parents[pid_t(pid)] = pid_t(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    }
    pid_t self = getpid();
    std::vector<pid_t> result;
    for (const auto& [pid, parent] : parents) {
        // The kernel cuts process names to 15 characters, which is the length of this prefix.
        if (names[pid].rfind("WebKitNetworkPr", 0) != 0)
            continue;
        // Climbs until it meets this process, pid 1 or an unknown parent. With 30 started by
        // launcher 20, and 20 by us, 30 is reported.
        for (pid_t p = parent; p > 1; p = parents.count(p) ? parents[p] : 0) {
            if (p == self) {
                result.push_back(pid);
                break;
            }
        }
    }
    return result;
}

bool QVNetworkProcessTrust::isNetworkProcessRunning(pid_t pid)
{
    std::string stat;
    if (pid <= 0 || !FileUtil::readFile("/proc/" + std::to_string(pid) + "/stat", stat))
        return false;
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
        return false;
    // The name is checked too, since a freed pid can be given to another program. States Z and X
    // mean the process has ended.
    return stat.compare(open + 1, 15, "WebKitNetworkPr") == 0 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

void QVNetworkProcessTrust::discardSessionTrust()
{
    // Settled while the network process still runs: an orphaned download can
    // never be cancelled.
    QVBrowserResourceLoad::settleRunningLoads();
    QVWebDownload::settleRunningDownloads();
    QVPortTrust::shared().forgetAll();
    for (pid_t pid : networkProcesses()) {
        Log::browser("ending network process %d to discard certificate exceptions", int(pid));
        // Only sends the signal: a process may still be running when this returns.
        kill(pid, SIGTERM);
    }
}

} // namespace orvane
