#include "web/core/QVNavigationPolicy.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {
QVNavigationPolicy::Action action(const std::string& url, int type, bool mainFrame, const std::string& source)
{
    QVNavigationPolicy::Action a;
    a.url = url;
    a.type = type;
    a.targetIsMainFrame = mainFrame;
    a.sourceFrameURL = source;
    return a;
}
} // namespace

TEST(QVNavigationPolicy, InternalPagesOnlyFromTheViewOrInternalPages)
{
    using P = QVNavigationPolicy;
    std::optional<std::string> none;
    // A link on an ordinary page is refused; from an internal page it is allowed.
    EXPECT_FALSE(P::isAllowedInternalNavigation(action("x-orvane-about:credits", P::kLinkActivated, true, "https://a.example/"), none));
    EXPECT_TRUE(P::isAllowedInternalNavigation(action("x-orvane-about:license", P::kLinkActivated, true, "x-orvane-about:credits"), none));
    EXPECT_TRUE(P::isAllowedInternalNavigation(action("x-orvane-about:credits", P::kLinkActivated, true, "VIEW-SOURCE:http://a/"), none));
    // A subframe is refused even from an internal page.
    EXPECT_FALSE(P::isAllowedInternalNavigation(action("x-orvane-about:credits", P::kOther, false, "x-orvane-about:credits"), none));
    // Back, forward and reload are allowed.
    EXPECT_TRUE(P::isAllowedInternalNavigation(action("x-orvane-about:credits", P::kBackForward, true, "https://a.example/"), none));
    EXPECT_TRUE(P::isAllowedInternalNavigation(action("x-orvane-about:credits", P::kReload, true, "https://a.example/"), none));

    // The view's own load passes exactly once.
    std::optional<std::string> own = "x-orvane-about:credits";
    EXPECT_TRUE(P::isAllowedInternalNavigation(action("x-orvane-about:credits", P::kOther, true, "https://a.example/"), own));
    EXPECT_FALSE(own);
    EXPECT_FALSE(P::isAllowedInternalNavigation(action("x-orvane-about:credits", P::kOther, true, "https://a.example/"), own));
    // Another address does not use up the view's own load.
    own = "x-orvane-about:credits";
    EXPECT_FALSE(P::isAllowedInternalNavigation(action("x-orvane-about:license", P::kOther, true, "https://a.example/"), own));
    EXPECT_TRUE(own);
}

TEST(QVNavigationPolicy, CertificateExceptionLinks)
{
    EXPECT_TRUE(QVNavigationPolicy::isCertificateExceptionLink("x-orvane-about:CertException?token=1"));
    EXPECT_FALSE(QVNavigationPolicy::isCertificateExceptionLink("x-orvane-about:credits?token=1"));
    EXPECT_FALSE(QVNavigationPolicy::isCertificateExceptionLink("https://a/certexception?token=1"));
    EXPECT_EQ(QVNavigationPolicy::certificateExceptionToken("x-orvane-about:certexception?token=a&token=b%20c"), "b c");
    EXPECT_FALSE(QVNavigationPolicy::certificateExceptionToken("x-orvane-about:certexception?x=1"));
}

TEST(QVNavigationPolicy, AttachmentsAndModifiers)
{
    EXPECT_TRUE(QVNavigationPolicy::isAttachment(std::string("  Attachment; filename=a.zip")));
    EXPECT_FALSE(QVNavigationPolicy::isAttachment(std::string("inline")));
    EXPECT_FALSE(QVNavigationPolicy::isAttachment(std::nullopt));
    EXPECT_TRUE(QVNavigationPolicy::wantsContainerForClick(QVNavigationPolicy::kCommandKey));
    EXPECT_TRUE(QVNavigationPolicy::wantsContainerForClick(QVNavigationPolicy::kOptionKey | QVNavigationPolicy::kShiftKey));
    EXPECT_FALSE(QVNavigationPolicy::wantsContainerForClick(QVNavigationPolicy::kShiftKey));
    EXPECT_EQ(QVNavigationPolicy::deviceIndependent(0x100000 | 0x1ff), 0x100000u);
}

TEST(QVNavigationPolicy, MovesWithinTheShownDocument)
{
    struct Case {
        const char* shown;
        const char* to;
        bool within;
    };
    const Case cases[] = {
        {"http://a.test/page", "http://a.test/page#part", true},
        {"http://a.test/page#one", "http://a.test/page#two", true},
        {"http://a.test/page#one", "http://a.test/page#", true},
        {"http://a.test/page#one", "http://a.test/page", false}, // no fragment: a new load
        {"http://a.test/page", "http://a.test/page", false},
        {"http://a.test/page", "http://a.test/other#part", false},
        {"http://a.test/page?x=1", "http://a.test/page?x=2#part", false},
        {"", "http://a.test/page#part", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVNavigationPolicy::isMoveWithinDocument(c.shown, c.to), c.within) << c.shown << " -> " << c.to;
}

TEST(QVNavigationPolicy, OnlyRequestsTheNetworkSideEndedByItselfAreStartedAgain)
{
    struct Case {
        const char* domain;
        int code;
        bool again;
    } cases[] = {
        {"g-io-error-quark", 19, true},          // GIO's cancellation, which no stop gives
        {"WebKitErrorDomain", 300, true},        // the network process went away under the load
        {"WebKitNetworkError", 302, false},      // WebKit's own cancellation: a stop or another load
        {"g-io-error-quark", 1, false},          // another GIO failure: the error page tells it
        {"WebKitPolicyError", 102, false},       // interrupted by a policy change (a download)
        {"g-tls-error-quark", 2, false},         // the certificate itself
        {"WebKitErrorDomain", 301, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVNavigationPolicy::isInterruptedByNetworkStack(c.domain, c.code), c.again) << c.domain << " " << c.code;
}
