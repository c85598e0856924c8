// Feeds arbitrary bytes as the addresses the program is given from outside. The
// first byte chooses the source: text typed into the address field (also as a
// feed address a page announces, and as an open-address request over D-Bus), or
// a command line (arguments separated by NUL bytes) whose addresses are then
// opened as the running program opens them.
#include "app/AppArguments.h"
#include "app/WindowRouter.h"
#include "browser/feeds/FeedMenu.h"
#include "browser/feeds/FeedService.h"
#include "toolkit/URLExtras.h"
#include "web/core/QVAddressFixup.h"

#include "FuzzProfile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace orvane;
using orvane::fuzz::require;

namespace {

// A parsed URL keeps its text, and that text parses again to the same parts.
void checkURL(const std::optional<QVURL>& url)
{
    if (!url)
        return;
    auto again = QVURL::parse(url->absoluteString());
    require(again && again->scheme() == url->scheme() && again->host() == url->host() && again->port() == url->port() &&
            again->path() == url->path() && again->query() == url->query() && again->fragment() == url->fragment());
    (void)url->lowerScheme();
    (void)url->filePath();
    (void)url->strippedOfCredentialsAndFragment();
    (void)QVURL::percentDecode(url->path());
}

void openRequest(const std::string& text)
{
    if (auto address = WindowRouter::addressForOpenURLCommand(text))
        require(URLUtils::isSafeExternalBrowserURLString(std::string_view(*address)));
}

void typed(const std::string& text, bool keywordEnabled)
{
    auto parsed = QVURL::parse(text);
    if (parsed)
        require(parsed->absoluteString() == text);
    checkURL(parsed);
    auto loadable = QVAddressFixup::loadableURLForURI(text, keywordEnabled, "/home/fuzz");
    checkURL(loadable);
    if (loadable) {
        (void)QVAddressFixup::displayURIForURL(loadable->absoluteString());
        (void)QVAddressFixup::isSchemeHandledByWebKit(loadable->lowerScheme());
    }
    checkURL(QVAddressFixup::URLForAddressWithoutScheme(text));
    (void)QVAddressFixup::displayURIForURL(text);
    (void)QVAddressFixup::refererForLoad(text);

    if (auto feed = FeedService::feedReaderURLForFeedURI(text))
        require(feed->rfind("feed:", 0) == 0);
    (void)FeedMenu::buildFeedsDetectedListMenu({Value::dictionary({{"feeduri", text}, {"feedtitle", ""}}),
                                                Value::dictionary({{"feeduri", text}, {"feedtitle", text}})});
    openRequest(text);
}

void commandLine(std::string_view bytes)
{
    std::vector<std::string> args;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\0');
        args.emplace_back(bytes.substr(0, end));
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    const LaunchArguments launch = LaunchArguments::parse(args);
    if (launch.mode != LaunchArguments::Mode::Run) {
        require(args.size() <= 2);
        return;
    }
    require(launch.defaultsArguments.size() % 2 == 0);
    require(launch.openArguments.size() + launch.refusals.size() + launch.applicationOptions.size() +
                launch.defaultsArguments.size() <= args.size());
    for (const std::string& argument : launch.openArguments) {
        require(!argument.empty() && LaunchArguments::openArgumentRefusal(argument).empty());
        openRequest(argument);
    }
    for (const std::string& option : launch.applicationOptions)
        require(option.size() > 2 && option.rfind("--", 0) == 0);
    openRequest(launch.defaultsValue("url"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        commandLine(rest);
        return 0;
    }
    // Typed text, page strings and D-Bus strings end at a NUL byte.
    typed(std::string(rest.substr(0, rest.find('\0'))), data[0] & 2);
    return 0;
}
