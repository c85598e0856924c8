#pragma once
// Camera and microphone requests of a page: the user is asked every time (nothing
// is remembered), and the answer holds only for the page it was asked for. The
// question's texts.

#include <string>

namespace orvane {

class QVMediaCapturePermission {
public:
    // The question's title names the devices and the page's host ("this page" without one).
    static std::string promptTitle(const std::string& uri, bool camera, bool microphone);
    static std::string promptText();
    static std::string allowButton();
    static std::string denyButton();
    // Whether an answer given for `askedURI` may be used now that the page shows `currentURI`.
    static bool answerHolds(const std::string& askedURI, const std::string& currentURI) { return askedURI == currentURI; }
};

} // namespace orvane
