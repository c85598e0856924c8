// Feeds arbitrary bytes as "permissions.plist" to the permission store. What it
// saves, a second store reads without a problem and saves as the same bytes.
#include "platform/PropertyList.h"
#include "web/policy/QVPermissionManager.h"

#include "FuzzProfile.h"

#include <cstddef>
#include <cstdint>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::startInput();
    const std::string path = fuzz::writeInput("permissions.plist", {reinterpret_cast<const char*>(data), size});
    std::string first;
    {
        QVPermissionManager store(path);
        store.setPolicy(QVPermissionDeny, "fuzz.example", "cookie");
        fuzz::require(store.savePendingPermissions());
        first = fuzz::contents(path);
    }
    ProfilePersistence::resetForTesting();
    QVPermissionManager reread(path);
    fuzz::require(!ProfilePersistence::hasErrors());
    fuzz::require(reread.policyForHost("fuzz.example", "cookie") == QVPermissionDeny);
    reread.setPolicy(QVPermissionDeny, "fuzz.example", "cookie");
    fuzz::require(reread.savePendingPermissions());
    fuzz::require(fuzz::contents(path) == first);
    return 0;
}
