// Feeds arbitrary bytes as "downloads.plist" to the download window's list. Each
// entry it keeps has numbers an entry can hold and texts for its row; what it
// saves, a second list reads with the same entries and saves as the same bytes.
#include "profile/PreferenceManager.h"
#include "web/downloads/ProgressDlgController.h"

#include "FuzzProfile.h"

#include <cstddef>
#include <cstdint>

using namespace orvane;

namespace {

// The profile folder, inside the fuzz folder, settled before anything asks for it.
const std::string& profile()
{
    static const std::string path = [] {
        std::string dir = fuzz::folder() + "-profile";
        g_setenv("ORVANE_PROFILE_DIR", dir.c_str(), TRUE);
        return dir;
    }();
    return path;
}

void checkEntries(const ProgressDlgController& list)
{
    fuzz::require(list.count() <= ProgressDlgController::kMaxListEntries);
    for (size_t i = 0; i < list.count(); ++i) {
        const ProgressViewController* e = list.progressViewControllerAtIndex(i);
        fuzz::require(e && !e->isActive());
        fuzz::require(e->downloadSize() >= -1 && e->currentProgress() >= 0);
        (void)e->contextualMenu();
        for (const char* action : {"open:", "reveal:", "remove:", "cancel:", "pause:", "resume:", "copySourceURL:"})
            (void)e->shouldAllowAction(action);
        // The row's texts were made on loading: they are never empty.
        fuzz::require(!e->statusText().empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    profile();
    std::atexit([] { FileUtil::removeTree(profile()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::startInput();
    FileUtil::removeTree(profile());
    FileUtil::createDirectories(profile());
    const std::string path = ProgressDlgController::downloadsPlistPath();
    fuzz::require(FileUtil::writeFileAtomically(path, std::string(reinterpret_cast<const char*>(data), size)));

    std::string first;
    size_t count = 0;
    {
        ProgressDlgController list;
        list.loadProgressViewControllers();
        checkEntries(list);
        count = list.count();
        list.selectAll();
        (void)list.validateToolbarItem("cleanupbutton");
        fuzz::require(list.saveDownloadList());
        first = fuzz::contents(path);
    }
    ProfilePersistence::resetForTesting();
    ProgressDlgController reread;
    reread.loadProgressViewControllers();
    fuzz::require(!ProfilePersistence::hasErrors());
    fuzz::require(reread.count() == count);
    checkEntries(reread);
    fuzz::require(reread.saveDownloadList());
    fuzz::require(fuzz::contents(path) == first);
    return 0;
}
