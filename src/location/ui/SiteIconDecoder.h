#pragma once
// Decodes downloaded icon files (any format gdk-pixbuf reads) on a worker thread
// into small pictures. Hostile files are refused rather than decoded: more than
// kMaxFileBytes, or a picture larger than kMaxSide on a side (found from the
// file's header, before any pixels are made). Larger pictures within the limits
// are scaled down to fit kStoredSide.

#include "location/SiteIconImage.h"

namespace orvane {

class SiteIconDecoder : public SiteIconImageDecoder {
public:
    static constexpr std::size_t kMaxFileBytes = 512 * 1024;
    static constexpr int kMaxSide = 1024;
    static constexpr int kStoredSide = 32;

    // Answers on the calling thread's main context, which must be the main thread's.
    void decode(std::string bytes, std::function<void(SiteIcon)> done) override;

    // The decoding itself, as the worker runs it: the pixels and their size, or
    // false when the bytes are refused or are no image.
    static bool decodeNow(const std::string& bytes, int& width, int& height, std::vector<std::uint8_t>& rgba);
};

} // namespace orvane
