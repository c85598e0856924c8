#pragma once
// Discards the certificates WebKit's network process was told to allow. WebKit
// offers no call for it, so the network process of this program is ended; WebKit
// starts a new one, without any allowed certificate, at the next request. One
// network process serves every session of the program, and the views survive.
// Session cookies and other in-memory data of the sessions are lost with it.
// A download in flight would be orphaned (cancelling it then crashes WebKit), so
// running resource loads and downloads are settled first, and the process is
// ended only once WebKit has answered every cancel it was sent: a cancel still
// unanswered when its network process goes makes WebKit call into a download it
// has already dropped, which crashes the program (later, when the answer is
// given up for lost). Every download is therefore cancelled through here.

#include "web/trust/QVCertificateOverrideManager.h"

#include <webkit/webkit.h>

#include <sys/types.h>
#include <vector>

namespace orvane {

class QVNetworkProcessTrust final : public QVCertificateOverrideManager::SessionTrust {
public:
    // The one instance of the process, registered with the shared exception store.
    static std::shared_ptr<QVNetworkProcessTrust> shared();

    bool canDiscardSessionTrust() const override { return true; }
    void discardSessionTrust() override;

    // The network processes started by this process.
    static std::vector<pid_t> networkProcesses();
    // Whether `pid` is still a running network process.
    static bool isNetworkProcessRunning(pid_t pid);

    // Cancels a download (never an orphaned one: see above) and remembers it
    // until WebKit has answered.
    static void cancelDownload(WebKitDownload* download);
    // Downloads cancelled whose answer has not come yet.
    static size_t unansweredCancelCount();
};

} // namespace orvane
