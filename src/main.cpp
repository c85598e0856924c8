// The process entry: the two preference-pane checks, or the application.

#include "app/AppArguments.h"
#include "app/PaneVerification.h"
#include "app/PreferencePaneLoader.h"
#include "app/PreferencePaneTrustCheck.h"
#include "app/RendererChoice.h"
#include "app/ui/MainController.h"
#include "platform/DiskActivity.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace orvane;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const LaunchArguments launch = LaunchArguments::parse(args);
    auto log = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };

    FolderPaneCatalog bundledPanes(PreferencePaneLoader::applicationPaneFolder());
    PaneVerification::setBundledPaneCatalog(&bundledPanes);
    PaneVerification::setPreferencePaneTrust(&QVPreferencePaneTrust::shared());
    switch (launch.mode) {
    case LaunchArguments::Mode::VerifyExternalPane:
        return PaneVerification::verifyExternalPane(launch.externalPanePath, log);
    case LaunchArguments::Mode::VerifyBundledPanes:
        return PaneVerification::verifyBundledPanes(log);
    case LaunchArguments::Mode::Run:
        break;
    }

    if (std::getenv(kUnbufferedStdioVariable)) {
        std::puts(kUnbufferedStdioLine);
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    }

    for (const std::string& refusal : launch.refusals)
        log(refusal);

    // Without hardware GL, GTK's GL renderer would run as software GL: draw with
    // cairo instead (GTK reads the choice when each window is realised).
    if (auto renderer = chooseRenderer(RendererEnvironment::current()))
        g_setenv("GSK_RENDERER", renderer->c_str(), TRUE);

    RunLoop::setMainThread();
    // Every database's writes and flushes are counted with the thread they ran on.
    DiskActivity::installDatabaseCounting();
    // The process-wide services are made before any store that uses them as it
    // goes, so that they are destroyed after every such store at exit.
    RunLoop::hasPendingPerform(nullptr);
    NotificationCenter::defaultCenter();
    NotificationQueue::defaultQueue();
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setArguments(launch.defaultsArguments);
    Dictionary registration;
    registration["ApplePersistenceIgnoreState"] = Value(true);
    defaults.registerDefaults(registration);

    // There is no software update framework here: nothing binds the
    // "check for updates" item, which the menus do not show.
    return MainController::sharedInstance().run(argc > 0 ? argv[0] : "orvane", launch);
}
