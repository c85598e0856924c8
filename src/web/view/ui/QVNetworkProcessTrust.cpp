#include "web/view/ui/QVNetworkProcessTrust.h"
#include "web/view/ui/QVWebDownload.h"

#include "web/trust/QVPortTrust.h"

#include "platform/FileUtil.h"
#include "platform/GRef.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "web/view/ui/QVBrowserResourceLoad.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

namespace orvane {

namespace {
// A cancelled download until WebKit answers the cancel ("finished" follows
// "failed" in every case).
struct UnansweredCancel {
    GRef<WebKitDownload> download;
    gulong handler = 0;
    gint64 since = 0; // monotonic microseconds
};

std::vector<UnansweredCancel>& unansweredCancels()
{
    static auto* cancels = new std::vector<UnansweredCancel>();
    return *cancels;
}

void forgetCancel(WebKitDownload* download)
{
    auto& cancels = unansweredCancels();
    for (auto it = cancels.begin(); it != cancels.end(); ++it)
        if (it->download.get() == download) {
            UnansweredCancel answered = std::move(*it);
            cancels.erase(it);
            g_signal_handler_disconnect(download, answered.handler);
            return;
        }
}

// How long the end of the network process waits for answers; and after how long
// a cancel counts as never to be answered (its process is gone some other way).
constexpr double kAnswerWaitSeconds = 5;
constexpr gint64 kForgottenCancelMicroseconds = 30 * G_USEC_PER_SEC;
bool gEndingNetworkProcesses = false;

void endNetworkProcesses()
{
    for (pid_t pid : QVNetworkProcessTrust::networkProcesses()) {
        Log::browser("ending network process %d to discard certificate exceptions", int(pid));
        kill(pid, SIGTERM);
    }
}

void endNetworkProcessesOnceCancelsAreAnswered(gint64 deadline)
{
    auto& cancels = unansweredCancels();
    const gint64 now = g_get_monotonic_time();
    std::vector<WebKitDownload*> forgotten;
    for (const auto& c : cancels)
        if (now - c.since > kForgottenCancelMicroseconds)
            forgotten.push_back(c.download.get());
    for (WebKitDownload* d : forgotten)
        forgetCancel(d);
    if (!cancels.empty() && now < deadline) {
        RunLoop::performAfterDelay(&unansweredCancels(), 0.02, [deadline] { endNetworkProcessesOnceCancelsAreAnswered(deadline); });
        return;
    }
    if (!cancels.empty())
        Log::warning("WebKit has not answered %zu cancelled downloads; the network process is ended all the same", cancels.size());
    gEndingNetworkProcesses = false;
    endNetworkProcesses();
}
} // namespace

void QVNetworkProcessTrust::cancelDownload(WebKitDownload* download)
{
    if (!download)
        return;
    auto& cancels = unansweredCancels();
    const bool known = std::any_of(cancels.begin(), cancels.end(), [&](const UnansweredCancel& c) { return c.download.get() == download; });
    if (!known) {
        // Connected before the cancel: WebKit may answer at once.
        gulong handler = g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) { forgetCancel(d); }), nullptr);
        cancels.push_back({retainGRef(download), handler, g_get_monotonic_time()});
    }
    webkit_download_cancel(download);
}

size_t QVNetworkProcessTrust::unansweredCancelCount() { return unansweredCancels().size(); }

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
        if (!end || *end || pid <= 0)
            continue;
        std::string stat;
        if (!FileUtil::readFile("/proc/" + entry + "/stat", stat))
            continue;
        // "pid (comm) state ppid ..."; the name may hold spaces and parentheses.
        size_t open = stat.find('('), close = stat.rfind(')');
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
        if (names[pid].rfind("WebKitNetworkPr", 0) != 0)
            continue;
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
    return stat.compare(open + 1, 15, "WebKitNetworkPr") == 0 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

void QVNetworkProcessTrust::discardSessionTrust()
{
    // Settled while the network process still runs: an orphaned download can
    // never be cancelled. The process ends once WebKit has answered the cancels.
    QVBrowserResourceLoad::settleRunningLoads();
    QVWebDownload::settleRunningDownloads();
    QVPortTrust::shared().forgetAll();
    if (gEndingNetworkProcesses)
        return; // the end already waiting covers the cancels just sent
    gEndingNetworkProcesses = true;
    endNetworkProcessesOnceCancelsAreAnswered(g_get_monotonic_time() + gint64(kAnswerWaitSeconds * G_USEC_PER_SEC));
}

} // namespace orvane
