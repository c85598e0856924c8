// Feeds arbitrary bytes to every link-file reader (classic resource fork,
// property-list location file, Internet shortcut, desktop-entry link) and to
// the address rules that judge what they return.
#include "toolkit/URLExtras.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace orvane;

namespace {

void judge(const std::optional<std::string>& url)
{
    if (!url)
        return;
    // Whatever a reader accepts must be a URL by our own strict rules.
    if (!URLUtils::isValidURLString(*url))
        std::abort();
    (void)URLUtils::isSafeExternalBrowserURLString(std::string_view(*url));
    (void)URIUtils::unescapedURI(*url);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    judge(URLUtils::URLFromResourceFork(bytes));
    judge(URLUtils::URLFromPlistData(bytes));
    judge(URLUtils::URLFromIEURLData(bytes));
    judge(URLUtils::URLFromDesktopLinkData(bytes));
    (void)URLUtils::looksLikeBrowserAddress(bytes);
    (void)URLUtils::isSafeExternalBrowserURLString(bytes);
    (void)URLUtils::URLForAddressWithoutScheme(bytes);
    (void)URIUtils::unescapedURI(bytes);
    return 0;
}
