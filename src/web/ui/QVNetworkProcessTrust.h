#pragma once
// Discards the certificates WebKit's network process was told to allow. WebKit
// offers no call for it, so the network process of this program is ended; WebKit
// starts a new one, without any allowed certificate, at the next request. One
// network process serves every session of the program, and the views survive.
// Session cookies and other in-memory data of the sessions are lost with it.
// A download in flight would be orphaned (cancelling it then crashes WebKit), so
// running resource loads are settled first.

#include "web/QVCertificateOverrideManager.h"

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
};

} // namespace orvane
