#pragma once
// One captured page for the reading list: its address, title and date when the
// capture started, its web archive and its text. Immutable once made.

#include "platform/Value.h"

#include <string>

namespace orvane {

inline constexpr const char* QVPageCaptureErrorDomain = "OrvanePageCapture";
enum QVPageCaptureErrorCode { QVPageCaptureNotReady = 1, QVPageCaptureChanged = 2, QVPageCaptureFailed = 3 };

class QVPageCapture {
public:
    QVPageCapture(std::string url, std::string title, Date captureDate, Data webArchive, std::string text)
        : mURL(std::move(url)), mTitle(std::move(title)), mCaptureDate(captureDate), mWebArchive(std::move(webArchive)), mText(std::move(text))
    {
    }
    const std::string& URL() const { return mURL; }
    const std::string& title() const { return mTitle; }
    Date captureDate() const { return mCaptureDate; }
    const Data& webArchive() const { return mWebArchive; }
    const std::string& text() const { return mText; }

    // The descriptions of the error codes above.
    static const char* descriptionForCode(int code)
    {
        switch (code) {
        case QVPageCaptureNotReady:
            return "Wait for a web page to finish loading before saving it.";
        case QVPageCaptureChanged:
            return "The page changed while it was being saved. Try again.";
        default:
            return "The page could not be captured. Try again.";
        }
    }

private:
    std::string mURL;
    std::string mTitle;
    Date mCaptureDate;
    Data mWebArchive;
    std::string mText;
};

} // namespace orvane
