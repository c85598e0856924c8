/*
 * Checks three separate sets of rules without a web view: the security status computed from a page
 * and the exception hosts, the generations that mark late answers as stale, and the steps and
 * limits of page zoom.
 */
#include "web/core/QVLoadGenerations.h"
#include "web/core/QVPageZoom.h"
#include "web/trust/QVSecurityState.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvane;

// Status 0 is not secure, 1 is secure and 2 is broken. Exceptions matter for https alone:
// bad.example gives 2 over https but 0 over http.
TEST(QVSecurityState, StatusRules)
{
    using P = QVSecurityState::Page;
    std::set<std::string> none;
    std::set<std::string> exception{"bad.example"};
    struct Case {
        P page;
        const std::set<std::string>* hosts;
        std::int32_t expected;
    } cases[] = {
        {P{"http", "a.example"}, &none, 0},
        {P{"https", "a.example"}, &none, 1},
        {P{"HTTPS", "a.example"}, &none, 1},
        {P{"https", "a.example", true}, &none, 0},              // the error page shows
        {P{"https", "a.example", false, false}, &none, 2},      // mixed content
        {P{"https", "BAD.example"}, &exception, 2},             // accepted through an exception
        {P{"https", "a.example", false, true, true}, &none, 2}, // certificate errors accepted
        {P{"http", "bad.example"}, &exception, 0},
        {P{"", ""}, &none, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVSecurityState::compute(c.page, *c.hosts), c.expected) << c.page.scheme << "://" << c.page.host;
    // Broken https gets the same strength as plain http, 0.
    EXPECT_EQ(QVSecurityState::strength(1), 3);
    EXPECT_EQ(QVSecurityState::strength(0), 0);
    EXPECT_EQ(QVSecurityState::strength(2), 0);
}

TEST(QVLoadGenerations, StaleWorkIsToldApart)
{
    QVLoadGenerations g;
    auto load = g.raiseLoad();
    // A stamp goes stale on a new load or a navigation, while the load number survives
    // navigations.
    auto stamp = g.stamp();
    EXPECT_TRUE(g.isCurrentLoad(load));
    EXPECT_TRUE(g.isCurrent(stamp));
    // A navigation leaves deferred loads alone but drops trust and capture answers.
    g.raiseNavigation();
    EXPECT_TRUE(g.isCurrentLoad(load));
    EXPECT_FALSE(g.isCurrent(stamp));
    stamp = g.stamp();
    // A newer load, a stop or a teardown drops both.
    g.raiseLoad();
    EXPECT_FALSE(g.isCurrentLoad(load));
    EXPECT_FALSE(g.isCurrent(stamp));
}

TEST(QVPageZoom, StepsAndLimits)
{
    double z = 1.0;
    for (int i = 0; i < 11; ++i) {
        EXPECT_TRUE(QVPageZoom::canMakeBigger(z));
        z = QVPageZoom::bigger(z);
    }
    EXPECT_LT(z, 3.0);
    z = QVPageZoom::bigger(z); // the twelfth step is capped
    EXPECT_DOUBLE_EQ(z, 3.0);
    EXPECT_FALSE(QVPageZoom::canMakeBigger(z));

    z = 1.0;
    for (int i = 0; i < 13; ++i)
        z = QVPageZoom::smaller(z);
    EXPECT_DOUBLE_EQ(z, 0.3);
    EXPECT_FALSE(QVPageZoom::canMakeSmaller(z));
    // 0.302 is still above the 0.3 limit, so one more capped step remains.
    EXPECT_TRUE(QVPageZoom::canMakeSmaller(0.302));

    EXPECT_TRUE(QVPageZoom::isDefaultSize(1.0005));
    EXPECT_TRUE(QVPageZoom::isDefaultSize(0.9995));
    // Being off by 0.0005 still counts as default size, by 0.002 no longer.
    EXPECT_FALSE(QVPageZoom::isDefaultSize(1.002));
}
