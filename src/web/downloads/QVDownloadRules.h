#pragma once
// Decisions of the download road that need no WebKit: the file name a download
// is saved under, whether the user is asked, what is recorded of the source, how
// a resumed transfer is joined to what was already received, which files may be
// opened on their own, and how a failure is told to the user.

#include "platform/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

namespace QVDownloadRules {

// Errors the download road reports (the user-cancelled error is never shown).
inline constexpr long kUserCancelledCode = 3072;      // Cocoa domain
inline constexpr long kNoWritePermissionCode = 513;   // Cocoa domain
inline constexpr long kFileExistsCode = 516;          // Cocoa domain
inline constexpr long kOutOfSpaceCode = 640;          // Cocoa domain
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr long kCannotLoadFromNetworkCode = -2000;
Error userCancelledError();
bool isUserCancelled(const Error& error);
Error cannotLoadFromNetworkError(const std::string& cause = {});

// The saved file name: the last path component of the caller's name (else
// WebKit's), ":" turned into "-", blanks trimmed, leading dots removed; "download"
// when nothing is left.
std::string cleanFileName(const std::string& callerName, const std::string& webKitName);

// A name free in `folder`: the name itself, else "base 2.ext", "base 3.ext", ...
// A name counts as taken while a paused download keeps its received part for it.
std::string uniqueFileName(const std::string& folder, const std::string& name);

// Whether the user chooses the destination: always when the caller asks; else
// only when "browser.download.useDownloadDir" was read and is NO.
bool shouldAskForDestination(bool callerAsks, bool preferenceRead, bool useDownloadDir);

// Removes what stands at a path the user chose to save to, when it is a file (or a
// link); a folder is never removed. Answers whether the path is free now.
bool removeExistingFile(const std::string& path);

// The address without "user:password@" (and without a fragment-less change otherwise).
std::string sourceURLWithoutUserInfo(const std::string& url);

// Records where a file came from ("user.xdg.origin.url"), without user information.
bool writeWhereFrom(const std::string& path, const std::string& sourceURL);
std::optional<std::string> readWhereFrom(const std::string& path);

// Hidden companions of a destination in its folder: the bytes received so far of a
// paused or interrupted download, and the file a resumed transfer writes to.
std::string keptPartPath(const std::string& destination);
std::string rangePartPath(const std::string& destination);
std::string rangeKeptPartPath(const std::string& destination);

// The value of "If-Range" for a resumed request: a strong ETag, else the
// Last-Modified date; empty when the server gave neither (the transfer then
// starts over, since a changed file could not be noticed).
std::string ifRangeValue(const std::string& etag, const std::string& lastModified);

// Whether a part answered with these validators belongs to the file whose first
// bytes were kept. WebKit drops "If-Range" from navigations, so the check is ours:
// a part whose ETag (else Last-Modified) differs, or that carries neither, is refused.
bool sameRepresentation(const std::string& keptETag, const std::string& keptLastModified, const std::string& partETag,
                        const std::string& partLastModified);

// What to do with the answer to a range request that asked from byte `from`.
enum class RangeAnswer {
    Append,   // 206 from exactly that byte: join the part to what was received
    Replace,  // 200: the server sends the whole file (no ranges, or it changed)
    Restart,  // 416 or a part from another byte: ask again for the whole file
    Fail,     // anything else
};
RangeAnswer decideRangeAnswer(int status, const std::string& contentRange, std::int64_t from, std::int64_t* total = nullptr);

// Appends the bytes of `part` to `to`; on failure `to` keeps what it had.
bool appendFile(const std::string& part, const std::string& to, Error* error = nullptr);
std::int64_t fileSize(const std::string& path); // -1 when missing

// Whether a finished download may be opened without the user asking: never a file
// with an execute bit, a ".desktop" file, or a type that can be run (by its name or
// by its content), which includes scripts.
bool mayOpenAutomatically(const std::string& path);

// Why writing to a destination failed, as one of the errors the download window
// tells apart: a removed folder, no permission, no space left, else `original`.
Error classifyWriteFailure(const std::string& destination, std::int64_t bytesStillNeeded, const Error& original);

// The error sheet's texts for a failed download.
struct ErrorText {
    std::string message;
    std::string informative;
    bool logged = false;
};
ErrorText errorSheetText(const Error& error, const std::string& destination);

// Clamped figures of a running download: the rate in bytes per second (0 before
// any time has passed) and the whole seconds left (nullopt while unknown).
double transferRate(std::int64_t received, double elapsed);
std::optional<std::int32_t> secondsLeft(std::int64_t received, std::int64_t total, double elapsed);

} // namespace QVDownloadRules

} // namespace orvane
