#pragma once
// The rules of the navigation and response policy that need no web view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class QVNavigationPolicy {
public:
    enum Decision { kCancel = 0, kAllow = 1, kDownload = 2 };
    // WebKit's navigation types as used here.
    enum NavigationType { kLinkActivated = 0, kFormSubmitted = 1, kBackForward = 2, kReload = 3, kFormResubmitted = 4, kOther = 5 };

    // Modifier keys in the device-independent bits (16 to 31).
    static constexpr std::uint64_t kShiftKey = 0x20000;
    static constexpr std::uint64_t kControlKey = 0x40000;
    static constexpr std::uint64_t kOptionKey = 0x80000;
    static constexpr std::uint64_t kCommandKey = 0x100000;
    static constexpr std::uint64_t kDeviceIndependentMask = 0xffff0000;

    struct Action {
        std::string url;
        int type = kOther;
        bool targetIsMainFrame = true;
        std::string sourceFrameURL;
        bool sourceIsMainFrame = true;
        long button = 0;
        std::uint64_t modifierFlags = 0;
    };

    // The internal navigation test. `browserInternalLoad` is the view's own pending
    // internal load, which passes once (and is cleared when it does).
    static bool isAllowedInternalNavigation(const Action& action, std::optional<std::string>& browserInternalLoad);
    // A certificate-exception link: scheme x-orvane-about and path "certexception".
    static bool isCertificateExceptionLink(const std::string& url);
    // The value of the last "token" query item of such a link.
    static std::optional<std::string> certificateExceptionToken(const std::string& url);
    // Whether a link click goes to the container first (Command or Option held).
    static bool wantsContainerForClick(std::uint64_t modifierFlags) { return modifierFlags & (kCommandKey | kOptionKey); }
    static std::uint64_t deviceIndependent(std::uint64_t flags) { return flags & kDeviceIndependentMask; }
    // Whether loading `to` while `shown` is on display only moves within that
    // document (another fragment of the same address): WebKit starts no load then.
    static bool isMoveWithinDocument(const std::string& shown, const std::string& to);
    // Whether a "Content-Disposition" value marks an attachment.
    static bool isAttachment(const std::optional<std::string>& contentDisposition);

    // Whether a page's request failed because the network side ended it by
    // itself, not for anything the server answered: GIO's cancellation, which no
    // stop gives (a stop or a new load is WebKit's own "cancelled"), as when
    // a connection to the host failed its certificate check meanwhile; or
    // WebKit's internal failure of a load whose network process went away. The
    // same load is started again, each time a new attempt of the same chance.
    static bool isInterruptedByNetworkStack(std::string_view errorDomain, int code);
    static constexpr int kInterruptedLoadRetries = 3;
};

} // namespace orvane
