/*
 * Checks that the user-agent builder yields one Version token, one Safari token and the
 * application name at the end, whatever string WebKit supplies.
 */
#include "web/policy/QVUserAgent.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(QVUserAgent, EndsInTheApplicationNameWithOneVersionAndSafariToken)
{
    // The first two rows expect the same text, so an existing Version/60.5 must be replaced, not
    // joined by a second one.
    struct Case {
        const char* webKit;
        const char* expected;
    } cases[] = {
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15",
         "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 Safari/605.1.15 Orvane/1.2"},
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)",
         "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/26.0 Safari/605.1.15 Orvane/1.2"},
        {"", "Version/26.0 Safari/605.1.15 Orvane/1.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVUserAgent::userAgent(c.webKit, "1.2"), c.expected) << c.webKit;
}
