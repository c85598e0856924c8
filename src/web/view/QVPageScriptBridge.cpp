/*
 * Turns messages posted by scripts in the page's frames into bridge state, container calls and
 * listener events. handlePageMessage() picks the branch by the message's "type"; selection states
 * and page details go on to helpers of their own. Text fields are read by a type-checked lookup,
 * so a missing or mistyped one counts as absent. What later calls need, such as the context menu's
 * target, the login frames by origin and the selection states, stays in members until newer
 * messages or clearForCommit() change it.
 */
#include "web/view/QVPageScriptBridge.h"

#include "platform/Log.h"
#include "web/core/QVURL.h"
#include "web/core/QVNavigationPolicy.h"

#include <glib.h>

#include <cstdio>

namespace orvane {

namespace {

std::optional<std::string> stringOf(const Dictionary& d, const char* key)
{
    auto it = d.find(key);
    if (it == d.end() || !it->second.isString())
        return std::nullopt;
    return it->second.asString();
}

// The pointer is good only while the optional lives, which is enough within one log call.
const char* orNil(const std::optional<std::string>& s)
{
    return s ? s->c_str() : "(null)";
}

} // namespace

// Reduces an address to scheme, host and port. A host with a colon is an IPv6 address and gets
// brackets, so "::1" with port 8080 ends in "[::1]:8080"; a port of 0 or less is left out. An
// address without a host gives none.
std::optional<std::string> QVScriptFrame::originStringFrom(const std::string& serialised)
{
    auto url = QVURL::parse(serialised);
    if (!url || url->host().empty())
        return std::nullopt;
    std::string host = url->host();
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    std::string s = url->lowerScheme() + "://" + host;
    if (url->port() > 0)
        s += ":" + std::to_string(url->port());
    return s;
}

// A missing url stays none in the request, but a missing features text becomes "", so only url
// needs a check by the caller.
std::optional<QVPageScriptBridge::PopupRequest> QVPageScriptBridge::parsePopupMessage(const Value& body)
{
    if (!body.isDictionary())
        return std::nullopt;
    const auto& d = body.asDictionary();
    return PopupRequest{stringOf(d, "url"), stringOf(d, "features").value_or("")};
}

// The main frame passes without a comparison. Another frame passes only if its origin equals the
// page's scheme, host and port, rebuilt here as one string; letter case is ignored.
bool QVPageScriptBridge::isFrameFromPageOrigin(const QVScriptFrame& frame, const std::string& pageURL)
{
    if (frame.isMainFrame)
        return true;
    auto page = QVURL::parse(pageURL);
    if (!frame.origin || !page || page->host().empty())
        return false;
    std::string host = page->host();
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    std::string pageOrigin = page->scheme() + "://" + host;
    if (page->port() >= 0)
        pageOrigin += ":" + std::to_string(page->port());
    return asciiLower(pageOrigin) == asciiLower(*frame.origin);
}

std::optional<Date> QVPageScriptBridge::parseLastModified(const std::string& text)
{
    int mo, d, y, h, mi, s;
    char tail;
    // The order is month, day, year. The trailing %c catches leftover text: the six numbers alone
    // give 6, but with anything directly after them the count is 7 and the text is refused.
    if (std::sscanf(text.c_str(), "%2d/%2d/%4d %2d:%2d:%2d%c", &mo, &d, &y, &h, &mi, &s, &tail) != 6)
        return std::nullopt;
    // Read as local time; the result is null for impossible values that the scan lets through,
    // such as month 13.
    GDateTime* dt = g_date_time_new_local(y, mo, d, h, mi, s);
    if (!dt)
        return std::nullopt;
    Date date{double(g_date_time_to_unix(dt))};
    g_date_time_unref(dt);
    return date;
}

// Without this, a context menu target, a login frame or a selection of the old page could be
// reported for the new one.
void QVPageScriptBridge::clearForCommit()
{
    mFindFrames.clear();
    mLoginFrames.clear();
    mContextFrame.reset();
    mTextFieldFocused = false;
    mSelectedText.reset();
    mMainSelection.reset();
    mFocusedSelection.reset();
    mLastModified.reset();
    mContextMenuInfo.reset();
    mSpellWord.reset();
    mSpellFrame.reset();
}

std::optional<QVContextMenuInfo> QVPageScriptBridge::takeContextMenuInfo()
{
    auto info = std::move(mContextMenuInfo);
    // A moved-from optional still holds a value, so without the reset a second call would return a
    // leftover info instead of none.
    mContextMenuInfo.reset();
    return info;
}

void QVPageScriptBridge::handlePageMessage(const Value& body, const QVScriptFrame& frame)
{
    if (!body.isDictionary())
        return;
    // Stored before the type is looked at, so it names the sender of the latest dictionary
    // message, whether its type is known or not.
    mMessageFrame = frame;
    const Dictionary& d = body.asDictionary();
    auto type = stringOf(d, "type");
    if (!type)
        return;

    if (*type == "findFrameReady") {
        mFindFrames.push_back(frame);
    } else if (*type == "contextMenu") {
        mContextFrame = frame;
        auto flagsIt = d.find("flags");
        std::uint32_t flags = 0;
        if (flagsIt != d.end() && flagsIt->second.isNumber())
            flags = std::uint32_t(flagsIt->second.asInteger());
        QVContextMenuInfo info(flags);
        info.setLinkURL(stringOf(d, "linkURL"));
        info.setLinkText(stringOf(d, "linkText"));
        info.setImageURL(stringOf(d, "imageURL"));
        info.setDocumentURL(stringOf(d, "documentURL"));
        info.setSelectedText(stringOf(d, "selectedText"));
        Log::browser("context menu target: flags %u link %s image %s", flags, orNil(info.linkURL()), orNil(info.imageURL()));
        mContextMenuInfo = std::move(info);
        mSpellWord = stringOf(d, "spellWord");
        mSpellFrame = frame;
    } else if (*type == "middleClick") {
        auto url = stringOf(d, "url");
        Log::browser("middle click: %s", orNil(url));
        // The keys held at the click, as the page saw them: the message comes
        // some time after the click, when they may be up already.
        auto held = [&](const char* key) {
            auto it = d.find(key);
            return it != d.end() && it->second.isBool() && it->second.asBool();
        };
        std::uint64_t modifierFlags = 0;
        if (held("shiftKey"))
            modifierFlags |= QVNavigationPolicy::kShiftKey;
        if (held("ctrlKey"))
            modifierFlags |= QVNavigationPolicy::kCommandKey; // Command is the Ctrl key here
        if (held("altKey"))
            modifierFlags |= QVNavigationPolicy::kOptionKey;
        if (held("metaKey"))
            modifierFlags |= QVNavigationPolicy::kControlKey;
        if (url)
            if (auto* c = mContainer())
                c->handleLinkClickToURL(*url, modifierFlags, 2);
    } else if (*type == "hover") {
        if (auto* c = mContainer())
            c->setStatus(stringOf(d, "url"), 3);
    } else if (*type == "loginForm" || *type == "loginFieldActivated") {
        if (!frame.origin)
            return;
        // One frame per origin: a later message from the same origin replaces the earlier frame.
        // It is stored before the listeners run, so it is in place when they react.
        mLoginFrames[*frame.origin] = frame;
        if (*type == "loginForm") {
            Log::browser("login form found at %s", frame.origin->c_str());
            mListeners.send([&](QVBrowserListener& l) { l.onLoginFormFoundAtOrigin(*frame.origin); });
        } else {
            Log::browser("login field activated at %s", frame.origin->c_str());
            mListeners.send([&](QVBrowserListener& l) { l.onLoginFieldActivatedAtOrigin(*frame.origin); });
        }
    } else if (*type == "loginSubmit") {
        auto user = stringOf(d, "username");
        auto password = stringOf(d, "password");
        // Listeners hear of a submission only with a known origin and both values filled in.
        if (!frame.origin || !user || !password || user->empty() || password->empty())
            return;
        Log::browser("login submitted at %s by %s", frame.origin->c_str(), user->c_str());
        mListeners.send([&](QVBrowserListener& l) { l.onLoginSubmittedAtOrigin(*frame.origin, *user, *password); });
    } else if (*type == "focus") {
        auto it = d.find("editable");
        mTextFieldFocused = it != d.end() && it->second.isBool() && it->second.asBool();
    } else if (*type == "selection") {
        mSelectedText = stringOf(d, "text");
    } else if (*type == "selectionState") {
        selectionState(d, frame);
    } else if (*type == "pageInfo") {
        pageInfo(d);
    }
}

void QVPageScriptBridge::selectionState(const Dictionary& d, const QVScriptFrame& frame)
{
    auto flag = [&](const char* key) {
        auto it = d.find(key);
        return it != d.end() && it->second.isBool() && it->second.asBool();
    };
    // A new document in the main frame: its earlier frames are gone.
    if (frame.isMainFrame && flag("newDocument")) {
        // Has to precede the assignments below, which would otherwise be wiped along with the old
        // states.
        mMainSelection.reset();
        mFocusedSelection.reset();
    }
    SelectionState state;
    state.selected = flag("selected");
    state.editable = state.selected && flag("editable");
    if (frame.isMainFrame)
        mMainSelection = state;
    // The focused frame's state is kept with its id, so a frame that reports no focus clears only
    // its own entry. If frame A had the focus and B reports it, a late message from A leaves B's
    // state alone.
    if (flag("focused"))
        mFocusedSelection = FocusedSelection{frame.id, state};
    else if (mFocusedSelection && mFocusedSelection->frameId == frame.id)
        mFocusedSelection.reset();
}

// The main frame's state stands in when no frame holds the focus; none means that the main frame
// has not reported either.
std::optional<QVPageScriptBridge::SelectionState> QVPageScriptBridge::focusedSelection() const
{
    if (mFocusedSelection)
        return mFocusedSelection->state;
    return mMainSelection;
}

void QVPageScriptBridge::pageInfo(const Dictionary& d)
{
    // A text that does not parse clears the date, while a message without one keeps the earlier
    // date.
    if (auto lm = stringOf(d, "lastModified"))
        mLastModified = parseLastModified(*lm);
    auto icon = stringOf(d, "icon");
    auto arrayOf = [&](const char* key) -> const Array& {
        // Returned by reference when a list is missing, so it has to outlive the call of the
        // lambda.
        static const Array empty;
        auto it = d.find(key);
        return it != d.end() && it->second.isArray() ? it->second.asArray() : empty;
    };
    const Array& feeds = arrayOf("feeds");
    const Array& plugins = arrayOf("searchPlugins");
    Log::browser("page info: icon %s, %lu feeds, %lu search plugins", orNil(icon), (unsigned long)feeds.size(), (unsigned long)plugins.size());
    if (icon)
        mListeners.send([&](QVBrowserListener& l) { l.onFoundShortcutIcon(*icon); });
    for (const Value& feed : feeds) {
        if (!feed.isDictionary())
            continue;
        auto url = stringOf(feed.asDictionary(), "url");
        if (!url)
            continue;
        // Feeds are announced only for http and https; the search plugins below merely need an
        // address that parses.
        auto parsed = QVURL::parse(*url);
        if (!parsed || (parsed->lowerScheme() != "http" && parsed->lowerScheme() != "https"))
            continue;
        std::string title = stringOf(feed.asDictionary(), "title").value_or("");
        mListeners.send([&](QVBrowserListener& l) { l.onFeedDetected(*url, title); });
    }
    for (const Value& plugin : plugins) {
        if (!plugin.isDictionary())
            continue;
        const auto& pd = plugin.asDictionary();
        auto url = stringOf(pd, "url");
        if (!url || !QVURL::parse(*url))
            continue;
        std::string type = stringOf(pd, "type").value_or("");
        std::string title = stringOf(pd, "title").value_or("");
        mListeners.send([&](QVBrowserListener& l) { l.onSearchPluginDetected(*url, type, title); });
    }
}

} // namespace orvane
