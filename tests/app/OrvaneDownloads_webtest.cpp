// Downloads of the real program that it does not see to their end: a download
// still running when the process is killed is on the download list, and the next
// start shows it as stopped, with the part that had arrived kept beside its
// destination.

#include "app/OrvaneProcess.h"
#include "profile/AppStrings.h"
#include "profile/ProfilePersistence.h"
#include "support/RangeFileServer.h"
#include "web/downloads/ProgressDlgController.h"
#include "web/downloads/QVDownloadRules.h"
#include "web/downloads/ui/ProgressDialog.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// The destination of the download list's one entry on disk, if it has exactly one.
std::optional<std::string> onlySavedDestination()
{
    auto list = ProfilePersistence::readPropertyListAtPath(ProgressDlgController::downloadsPlistPath(),
                                                           &ProgressDlgController::isValidDownloadList);
    if (!list || list->size() != 1)
        return std::nullopt;
    return list->asArray()[0].get("destPath").asString();
}

} // namespace

TEST(OrvaneDownloads, ADownloadRunningWhenTheProgramIsKilledIsListedAsStoppedAtTheNextStart)
{
    ASSERT_TRUE(FileUtil::fileExists(programPath()));
    RangeFileServer server({.size = 64 << 20, .chunkDelayMicroseconds = 10000});
    SessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    std::string destination;
    {
        OrvaneProcess orvane(bus, {server.url()});
        // Some of the file arrives, then the server holds the rest back.
        ASSERT_TRUE(RunLoop::runUntil([&] { return server.bytesSent() >= (1 << 20); }, 30)) << orvane.output();
        server.hold(true);
        EXPECT_TRUE(RunLoop::runUntil([&] { return onlySavedDestination().has_value(); }, 20))
            << "the running download is on the saved list";
        destination = onlySavedDestination().value_or("");
        ASSERT_FALSE(destination.empty()) << orvane.output();
        ASSERT_TRUE(RunLoop::runUntil(
            [&] { return QVDownloadRules::fileSize(QVDownloadRules::keptPartPath(destination)) > 0; }, 20));
        orvane.kill();
    }
    server.hold(false);

    // The next start: the download window lists the entry as stopped, and what
    // arrived is still there.
    ProgressDlgController::resetForTesting();
    ProgressDialog::install();
    ProgressDlgController& downloads = ProgressDlgController::sharedDownloadController();
    downloads.showWindow();
    ASSERT_EQ(1u, downloads.count());
    ProgressViewController* entry = downloads.progressViewControllerAtIndex(0);
    EXPECT_EQ(destination, entry->destinationPath());
    EXPECT_EQ(server.url(), entry->sourceURL());
    EXPECT_FALSE(entry->isActive());
    EXPECT_TRUE(entry->isCanceled());
    auto* dialog = dynamic_cast<ProgressDialog*>(downloads.existingWindow());
    ASSERT_TRUE(dialog);
    ProgressView* row = dialog->rowFor(entry);
    ASSERT_TRUE(row);
    EXPECT_EQ(AppStrings::text("DownloadCancelled"), row->statusLabelText());
    EXPECT_GT(QVDownloadRules::fileSize(QVDownloadRules::keptPartPath(destination)), 0);
    ProgressDlgController::resetForTesting();
    ProgressDlgController::setWindowFactory({});
}
