#include "web/view/QVCrashReload.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

using Reason = QVCrashReload::Reason;

TEST(QVCrashReload, OnlyACrashReloads)
{
    for (Reason reason : {Reason::ExceededMemoryLimit, Reason::TerminatedByAPI, Reason::Other}) {
        QVCrashReload policy;
        EXPECT_FALSE(policy.shouldReload(reason, 100)) << int(reason);
        EXPECT_TRUE(policy.shouldReload(Reason::Crashed, 101)) << "the refusal counted as no reload";
    }
}

TEST(QVCrashReload, NeverReloadsInALoop)
{
    QVCrashReload policy;
    ASSERT_TRUE(policy.shouldReload(Reason::Crashed, 100));
    // The reloaded page brings the process down again before it has loaded: no
    // matter how much later, it stays as it is.
    EXPECT_FALSE(policy.shouldReload(Reason::Crashed, 101));
    EXPECT_FALSE(policy.shouldReload(Reason::Crashed, 100 + 10 * QVCrashReload::kMinimumInterval));

    // A page that loads and crashes soon after, again and again: one reload per interval.
    QVCrashReload loads;
    ASSERT_TRUE(loads.shouldReload(Reason::Crashed, 100));
    loads.loadFinished();
    EXPECT_FALSE(loads.shouldReload(Reason::Crashed, 100 + QVCrashReload::kMinimumInterval - 1));
    loads.loadFinished();
    EXPECT_TRUE(loads.shouldReload(Reason::Crashed, 100 + QVCrashReload::kMinimumInterval));
    EXPECT_FALSE(loads.shouldReload(Reason::Crashed, 200 + QVCrashReload::kMinimumInterval)) << "not loaded since";
}

} // namespace
