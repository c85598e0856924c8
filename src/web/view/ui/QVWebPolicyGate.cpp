/*
 * Publishes one process-wide gate through QVLoadGate::setShared and answers both readiness
 * questions by handing them on, with their completions, to the content rules and the cookie
 * migration.
 */
#include "web/view/ui/QVWebPolicyGate.h"

#include "web/policy/QVContentRules.h"
#include "web/policy/QVCookieMigration.h"
#include "web/policy/ui/QVContentRuleInstaller.h"
#include "web/view/ui/QVWebConfiguration.h"
#include "web/policy/ui/QVWebKitCookieStore.h"

namespace orvane {

void QVWebPolicyGate::install()
{
    static QVWebPolicyGate* gate = nullptr;
    // A repeated call ends here, so the first gate and the cookie store it holds are not replaced.
    if (gate)
        return;
    gate = new QVWebPolicyGate();
    QVContentRuleInstaller::shared();
    QVLoadGate::setShared(gate);
}

QVWebPolicyGate::~QVWebPolicyGate() = default;

bool QVWebPolicyGate::prepareCookieRules(std::function<void(bool)> completion)
{
    QVContentRuleInstaller::shared();
    return QVContentRules::sharedContentRules().prepareCookieRules(std::move(completion));
}

bool QVWebPolicyGate::prepareCookieImport(const std::string& profilePath, std::function<void()> completion)
{
    // Made at the first import request; later calls reuse it, whatever profilePath they bring.
    if (!mCookieStore)
        mCookieStore = std::make_unique<QVWebKitCookieStore>(QVWebConfiguration::networkSession());
    return QVCookieMigration::prepareStore(*mCookieStore, profilePath, std::move(completion));
}

} // namespace orvane
