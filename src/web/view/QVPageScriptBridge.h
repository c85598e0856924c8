#pragma once
// The native side of the page scripts' messages, without the web view: parses the
// messages of the handler "orvane", keeps the page state they report and turns them
// into page events and container requests.
//
// Every message is stamped by the web-process extension with the sending frame's id,
// main-frame flag and security origin; nothing of that comes from the page's scripts.

#include "platform/Value.h"
#include "web/core/QVBrowserContainer.h"
#include "web/core/QVContextMenuInfo.h"
#include "web/core/QVListenerList.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct QVScriptFrame {
    std::uint64_t id = 0;
    bool isMainFrame = false;
    std::optional<std::string> origin; // protocol://host[:port]; none without a host
    std::string url;

    // The origin string of a serialised security origin ("https://a.b:8443", "null").
    static std::optional<std::string> originStringFrom(const std::string& serialisedOrigin);
};

class QVPageScriptBridge {
public:
    struct PopupRequest {
        std::optional<std::string> url;
        std::string features;
    };

    QVPageScriptBridge(const QVListenerList& listeners, std::function<QVBrowserContainer*()> container)
        : mListeners(listeners), mContainer(std::move(container)) {}

    // A message of the handler "orvane" (the body must be a dictionary; others are dropped).
    void handlePageMessage(const Value& body, const QVScriptFrame& frame);
    // A message of the handler "orvanePopup": nothing unless the body is a dictionary.
    static std::optional<PopupRequest> parsePopupMessage(const Value& body);
    // A frame belongs to the page's origin: the main frame always; else its origin
    // equals the page URL's scheme://host[:port when the URL names one], ignoring case.
    static bool isFrameFromPageOrigin(const QVScriptFrame& frame, const std::string& pageURL);
    // "MM/dd/yyyy HH:mm:ss" in the local time zone.
    static std::optional<Date> parseLastModified(const std::string& text);

    // Page state cleared by each commit.
    void clearForCommit();
    // Takes the pending context-menu information (each serves one menu).
    std::optional<QVContextMenuInfo> takeContextMenuInfo();
    bool hasContextMenuInfo() const { return mContextMenuInfo.has_value(); }

    const std::vector<QVScriptFrame>& findFrames() const { return mFindFrames; }
    const std::optional<QVScriptFrame>& contextFrame() const { return mContextFrame; }
    const std::optional<QVScriptFrame>& messageFrame() const { return mMessageFrame; }
    const std::optional<std::string>& spellWord() const { return mSpellWord; }
    const std::optional<QVScriptFrame>& spellFrame() const { return mSpellFrame; }
    const std::map<std::string, QVScriptFrame>& loginFrames() const { return mLoginFrames; }
    bool isTextFieldFocused() const { return mTextFieldFocused; }
    std::string selectedText() const { return mSelectedText.value_or(""); }
    // The selection of the frame that has the page's focus (the main frame's while
    // none has told it has): `selected` when it is not empty and may be copied,
    // `editable` when it may also be cut. Nothing before the page has told.
    struct SelectionState {
        bool selected = false;
        bool editable = false;
    };
    std::optional<SelectionState> focusedSelection() const;
    const std::optional<Date>& lastModified() const { return mLastModified; }

private:
    void pageInfo(const Dictionary& body);
    void selectionState(const Dictionary& body, const QVScriptFrame& frame);

    const QVListenerList& mListeners;
    std::function<QVBrowserContainer*()> mContainer;
    std::vector<QVScriptFrame> mFindFrames;
    std::optional<QVScriptFrame> mContextFrame;
    std::optional<QVScriptFrame> mMessageFrame;
    std::optional<QVContextMenuInfo> mContextMenuInfo;
    std::optional<std::string> mSpellWord;
    std::optional<QVScriptFrame> mSpellFrame;
    std::map<std::string, QVScriptFrame> mLoginFrames;
    bool mTextFieldFocused = false;
    std::optional<std::string> mSelectedText;
    // Only the main frame's and the focused frame's selections are kept: a frame
    // tells its own when it takes the focus.
    std::optional<SelectionState> mMainSelection;
    struct FocusedSelection {
        std::uint64_t frameId = 0;
        SelectionState state;
    };
    std::optional<FocusedSelection> mFocusedSelection;
    std::optional<Date> mLastModified;
};

} // namespace orvane
