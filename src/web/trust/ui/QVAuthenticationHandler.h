#pragma once
// Answers HTTP Basic, Digest and NTLM challenges of a web view's own page with a
// user-name and password prompt; challenges of other servers, of proxies, or
// after the third wrong password are cancelled without asking.

#include "platform/GRef.h"
#include "web/trust/QVEarlyChallenges.h"
#include "web/trust/QVHTTPAuthentication.h"
#include "web/core/QVLoadGenerations.h"

#include <functional>
#include <map>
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
    // Answers whether the main frame was asked to load an address and has not
    // started that load yet (a challenge then may be the coming load's own).
    void setAwaitingLoadStart(std::function<bool()> awaiting) { mAwaitingLoadStart = std::move(awaiting); }
    // The main frame started loading `url`: challenges held for the start are
    // asked now (WebKit cancels those it drops at a start, before or after this).
    void loadStarted(const std::string& url);
    // The load of `url` failed as cancelled. Answers true when the cancellation
    // was WebKit's, of that load's own challenge that came before its start: the
    // load is to be started once more, and its challenge comes again.
    bool loadCancelled(const std::string& url);

private:
    struct Pending {
        GRef<WebKitAuthenticationRequest> request;
        QVHTTPAuthentication::ProtectionSpace space;
        std::string userName;
        std::shared_ptr<bool> cancelled;
        std::shared_ptr<SignalConnection> cancelledSignal;
        bool prompting = false;
    };
    bool authenticate(WebKitAuthenticationRequest* request);
    // Asks the user on the next turn, after the signal has returned.
    void askLater(std::uint64_t id);
    void prompt(std::uint64_t id, WebKitAuthenticationRequest* request, QVLoadGenerations::Stamp stamp,
                const QVHTTPAuthentication::ProtectionSpace& space, const std::string& pageURL, std::string userName);
    void finish(std::uint64_t id);

    WebKitWebView* mWebView;
    const QVLoadGenerations& mGenerations;
    PasswordPrompt mPrompt;
    std::function<bool()> mAwaitingLoadStart;
    QVEarlyChallenges mEarly;
    std::map<std::uint64_t, Pending> mPending; // challenges not yet asked
    std::uint64_t mNextId = 0;
    std::function<void()> mBefore, mAfter;
    bool mAuthenticationPromptActive = false;
    int mPreviousFailures = 0;
    SignalConnection mSignal;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
