#pragma once
// Compiles the content-blocker rule lists with WebKit's filter store and
// installs them in every registered user content manager; sets the cookie
// accept policy of the registered cookie manager.

#include "web/policy/QVContentRules.h"

#include <glib-object.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitUserContentFilterStore WebKitUserContentFilterStore;
typedef struct _WebKitCookieManager WebKitCookieManager;

namespace orvane {

class QVContentRuleInstaller final : public QVContentRules::Compiler {
public:
    // The installer of the process, compiling into `<cache>/ContentRules`; made
    // and set as the shared rules' compiler on first use.
    static QVContentRuleInstaller& shared();
    explicit QVContentRuleInstaller(const std::string& storeDirectory);
    ~QVContentRuleInstaller() override;

    // Adds every list installed so far; later lists follow. Held weakly.
    void registerUserContentManager(WebKitUserContentManager* manager);

    // The network session's cookie manager, whose accept policy the rules set
    // from their next rebuild on.
    void registerCookieManager(WebKitCookieManager* cookies);

    void compile(const std::string& identifier, const std::string& json,
                 std::function<void(QVContentRules::CompiledList, const std::string&)> done) override;
    void apply(const std::string& identifier, const QVContentRules::CompiledList& list) override;
    // Sets the policy, then asks the network process for it: that process answers
    // the two in order, so the answer means the policy is in effect there.
    void applyAcceptPolicy(bool refuseAll, std::function<void()> applied) override;

private:
    std::vector<WebKitUserContentManager*> liveManagers();
    // Compiles; when that fails because the store's folder is gone (a cache
    // cleaner removed it under the running program), makes the folder and a new
    // store and compiles once more.
    void compile(const std::string& identifier, const std::string& json,
                 std::function<void(QVContentRules::CompiledList, const std::string&)> done, bool retried);
    std::string mDirectory;
    WebKitUserContentFilterStore* mStore = nullptr;
    std::vector<std::unique_ptr<GWeakRef>> mManagers;
    std::map<std::string, QVContentRules::CompiledList> mInstalled;
    WebKitCookieManager* mCookies = nullptr;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
