// Feeds arbitrary bytes as the certificate-exception file to its store. What it
// saves, a second store reads without a problem and saves as the same bytes.
#include "platform/PropertyList.h"
#include "web/trust/QVCertificateOverrideManager.h"

#include "FuzzProfile.h"

#include <cstddef>
#include <cstdint>

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::startInput();
    const std::string path =
        fuzz::writeInput(QVCertificateOverrideManager::kFileName, {reinterpret_cast<const char*>(data), size});
    const std::string fingerprint(64, 'f');
    std::string first;
    {
        QVCertificateOverrideManager store(path);
        store.addOverride(fingerprint, "fuzz.example", 443);
        fuzz::require(store.savePendingOverrides());
        first = fuzz::contents(path);
    }
    ProfilePersistence::resetForTesting();
    QVCertificateOverrideManager reread(path);
    fuzz::require(!ProfilePersistence::hasErrors());
    fuzz::require(reread.hasOverride(fingerprint, "fuzz.example", 443));
    reread.addOverride(fingerprint, "fuzz.example", 443);
    fuzz::require(reread.savePendingOverrides());
    fuzz::require(fuzz::contents(path) == first);
    return 0;
}
