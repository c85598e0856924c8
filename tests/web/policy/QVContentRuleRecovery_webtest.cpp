// The content-rule store of the running program loses its folder (a cache cleaner
// removed it): the next rule change makes it again and pages keep loading.

#include "web/WebViewTestSupport.h"

#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "web/policy/QVContentRules.h"
#include "web/policy/QVPermission.h"
#include "web/policy/QVPermissionManager.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

TEST(ContentRuleStore, RecoversWhenItsFolderDisappears)
{
    LoopbackServer server;
    server.handle("/page", HttpResponse{200, {}, "<title>Page</title>"});
    server.handle("/next", HttpResponse{200, {}, "<title>Next</title>"});
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/page")));
    std::string folder = Paths::join(Paths::appCacheDir(), "ContentRules");
    ASSERT_TRUE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) << folder;
    ASSERT_TRUE(FileUtil::removeTree(folder));

    // A change of the cookie permissions compiles the rules into the missing folder.
    QVPermissionManager::permissionManager().setPolicy(QVPermissionDeny, "blocked.example", QVPermissionTypeCookie);
    ASSERT_TRUE(w.load(server.url("/next")));
    EXPECT_TRUE(w.waitForTitle("Next"));
    EXPECT_FALSE(w.view->isShowingErrorPage());
    EXPECT_TRUE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR));
    EXPECT_NE(QVContentRules::sharedContentRules().installedRules(QVContentRules::kCookieRulesIdentifier).find("blocked\\\\.example"),
              std::string::npos)
        << QVContentRules::sharedContentRules().installedRules(QVContentRules::kCookieRulesIdentifier);
    QVPermissionManager::permissionManager().removePermissionForHost("blocked.example", QVPermissionTypeCookie);
}
