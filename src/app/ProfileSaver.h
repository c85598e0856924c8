#pragma once
// Saves every profile store: the session first (when the preference store
// exists), then the stores registered by their owners, in registration order.
// Every store is asked even after an earlier one failed; the answer is YES only
// when all saved and no profile file has a recorded error.

#include <functional>
#include <string>
#include <vector>

namespace orvane {

class ProfileSaver {
public:
    // One store's save; `forTermination` tells a quit-time save from a retry
    // while the application runs.
    struct Store {
        std::string name;
        std::function<bool(bool forTermination)> save;
    };

    static void setStores(std::vector<Store> stores);
    static const std::vector<Store>& stores();

    static bool saveProfileDataForTermination(bool forTermination);
    // The session's part alone: saved, or cleared, as the preferences say.
    static bool saveSession(bool forTermination);
};

} // namespace orvane
