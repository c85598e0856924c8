#pragma once
// Answers HTTP Basic, Digest and NTLM challenges of a web view's own page with a
// user-name and password prompt; challenges of other servers, of proxies, or
// after the third wrong password are cancelled without asking.

#include "platform/GRef.h"
#include "web/trust/QVHTTPAuthentication.h"
#include "web/core/QVLoadGenerations.h"

#include <functional>
#include <memory>
#include <string>

#include <webkit/webkit.h>

namespace orvane {

class QVAuthenticationHandler {
public:
    // Runs the prompt modally; answers true for OK with the entered values.
    // `userName` comes filled with the proposed user.
    using PasswordPrompt = std::function<bool(const std::string& title, const std::string& text, std::string& userName,
                                              std::string& password)>;

    QVAuthenticationHandler(WebKitWebView* view, const QVLoadGenerations& generations);
    ~QVAuthenticationHandler();
    QVAuthenticationHandler(const QVAuthenticationHandler&) = delete;
    QVAuthenticationHandler& operator=(const QVAuthenticationHandler&) = delete;

    void setPrompt(PasswordPrompt prompt) { mPrompt = std::move(prompt); }
    // Called around the prompt (the container's willShowPrompt / didDismissPrompt).
    void setPromptHooks(std::function<void()> before, std::function<void()> after)
    {
        mBefore = std::move(before);
        mAfter = std::move(after);
    }
    bool promptActive() const { return mAuthenticationPromptActive; }

private:
    bool authenticate(WebKitAuthenticationRequest* request);
    void prompt(WebKitAuthenticationRequest* request, QVLoadGenerations::Stamp stamp,
                const QVHTTPAuthentication::ProtectionSpace& space, const std::string& pageURL, std::string userName);

    WebKitWebView* mWebView;
    const QVLoadGenerations& mGenerations;
    PasswordPrompt mPrompt;
    std::function<void()> mBefore, mAfter;
    bool mAuthenticationPromptActive = false;
    int mPreviousFailures = 0;
    SignalConnection mSignal;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
