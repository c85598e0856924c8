/*
 * Keeps the open windows and their tabs in a property list and brings them back. Window
 * notifications mark the state dirty, which starts a timer; when it fires, the windows are
 * serialized and handed to a background writer, while saveWindowState() waits for that writer and
 * then writes at once. Restoring reads the file, passes it through sanitizedWindowState() and
 * rebuilds the windows through the SessionWindowSource. m_restoring hides the changes a restore
 * makes itself, and m_pendingClear marks a failed removal, which then takes the place of saving
 * until it succeeds.
 */
#include "app/SessionManager.h"

#include "profile/PreferenceManager.h"
#include "profile/ProfilePersistence.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <cmath>
#include <glib.h>

namespace orvane {

namespace {

constexpr int kTabOpenPolicyReuseFromFirst = 1;

// The shared manager lives until the process ends and is never destroyed at
// exit, when the notification centre it observes may already be gone.
SessionManager*& sharedSlot()
{
    static SessionManager* slot = nullptr;
    return slot;
}

// Not owned: the slot only borrows the pointer, and null means that no windows can be listed or
// made.
SessionWindowSource*& sourceSlot()
{
    static SessionWindowSource* source = nullptr;
    return source;
}

std::string lower(const std::string& s)
{
    gchar* l = g_ascii_strdown(s.c_str(), -1);
    std::string out = l;
    g_free(l);
    return out;
}

struct ParsedURL {
    std::string scheme, host, path;
};

std::optional<ParsedURL> parseURL(const std::string& s)
{
    GUri* uri = g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return std::nullopt;
    ParsedURL p;
    p.scheme = lower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    p.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    p.path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    g_uri_unref(uri);
    return p;
}

bool isFiniteNumber(const Value& v) { return v.isNumber() && std::isfinite(v.asReal()); }

// Passed as the validator to the writes and to the reads, so both go by the same rules as a
// restore.
bool acceptsSession(const Value& v) { return SessionManager::sanitizedWindowState(v).has_value(); }

// The area the two rectangles share. Both sides must be positive: with a gap in both directions,
// the product of two negative numbers would look like an overlap.
double area(const Rect& a, const Rect& b)
{
    double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    return (w > 0 && h > 0) ? w * h : 0;
}

} // namespace

// ---- life cycle ----

SessionManager::SessionManager()
{
    m_sessionStatePath = Paths::join(PreferenceManager::sharedInstance().profilePath(), kSessionFileName);
    for (const char* name : kWindowNotifications)
        m_windowObservers.emplace_back(name, nullptr, [this](const Notification& n) { browserWindowChanged(n); });
}

SessionManager::~SessionManager() = default; // observers and the timer go with their holders

SessionManager& SessionManager::sharedInstance()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot = new SessionManager;
    return *slot;
}

void SessionManager::resetSharedInstanceForTesting()
{
    delete sharedSlot();
    sharedSlot() = nullptr;
}

void SessionManager::setWindowSource(SessionWindowSource* source) { sourceSlot() = source; }
SessionWindowSource* SessionManager::windowSource() { return sourceSlot(); }

// ---- scheduling ----

void SessionManager::windowStateChanged()
{
    // Windows made by a restore must not count as changes, and a failed removal already has its
    // retry scheduled.
    if (m_restoring || m_pendingClear)
        return;
    auto& prefs = PreferenceManager::sharedInstance();
    if (!prefs.getBooleanPref(kParunPrefSessionSaveEnabled) && !prefs.getBooleanPref(kParunPrefSessionSaveRestoreAfterCrash))
        return;
    setWindowStateIsDirty(true);
}

void SessionManager::browserWindowChanged(const Notification& notification)
{
    auto* source = windowSource();
    if (!source || !source->isBrowserWindow(notification.object))
        return;
    // The window still shows while it closes. When it is the only one, its tabs
    // remain the session: the program ends with it.
    if (notification.name == "NSWindowWillCloseNotification" && !m_restoring && !m_pendingClear) {
        // The call also drops an older snapshot when windows are open, so the new one is stored
        // after it. With two windows open the size is 2 and nothing is kept.
        Value windows = dictionaryForCurrentWindowState().get("BrowserWindows");
        if (windows.size() == 1)
            m_lastClosedWindows = std::move(windows);
    }
    windowStateChanged();
}

void SessionManager::setWindowStateIsDirty(bool dirty)
{
    m_dirty = dirty;
    if (!dirty) {
        m_delayedPersistTimer.reset();
        return;
    }
    // A pending timer is left alone, so a steady stream of changes cannot put the save off for
    // ever.
    if (!hasPendingPersist())
        m_delayedPersistTimer = RunLoop::Timer::scheduled(kPersistDelay, false, [this] { performDelayedPersist(); });
}

void SessionManager::performDelayedPersist()
{
    // Drop the fired timer first: a failure below marks the state dirty again and needs to start a
    // new one.
    m_delayedPersistTimer.reset();
    if (m_pendingClear)
        clearSavedState();
    else
        saveWindowStateInBackground();
}

// ---- saving ----

Value SessionManager::serializationForBrowserWindow(const SessionBrowserWindow& window)
{
    Array tabs;
    for (const auto& tab : window.tabs()) {
        // A tab still empty but with a page pending is stored with that page's address, or the
        // load in progress would be lost.
        const std::string& url = (tab.isEmpty && !tab.pendingURI.empty()) ? tab.pendingURI : tab.currentURI;
        // Replaced and not left out, so that the tab positions still match SelectedTab.
        tabs.emplace_back(isRestorableSessionURL(url) ? url : std::string("about:blank"));
    }
    Value w;
    w.set("Tabs", Value(std::move(tabs)));
    w.set("SelectedTab", Value(static_cast<unsigned long long>(window.selectedTabIndex().value_or(0))));
    w.set("Miniaturized", Value(window.isMiniaturized()));
    w.set("ToolbarVisible", Value(window.toolbarIsVisible()));
    w.set("BookmarkBarVisible", Value(window.bookmarkBarIsVisible()));
    w.set("StatusBarVisible", Value(window.statusBarIsVisible()));
    w.set("Frame", Value(stringFromRect(window.frame())));
    return w;
}

// Windows are listed front to back. With none open, the snapshot kept from the last closed window
// stands in for them; as soon as one is open, that snapshot is dropped.
Value SessionManager::dictionaryForCurrentWindowState()
{
    Array windows;
    SessionDownloadWindowState download;
    if (auto* source = windowSource()) {
        for (auto* window : source->browserWindowsFrontToBack())
            if (window)
                windows.push_back(serializationForBrowserWindow(*window));
        download = source->downloadWindowState();
    }
    Value state;
    if (!windows.empty())
        m_lastClosedWindows.reset();
    if (windows.empty() && m_lastClosedWindows)
        state.set("BrowserWindows", *m_lastClosedWindows);
    else
        state.set("BrowserWindows", Value(std::move(windows)));
    state.set("DownloadWindow", Value::dictionary({{"Miniaturized", download.miniaturized},
                                                   {"Key", download.key},
                                                   {"Visible", download.visible}}));
    return state;
}

// A session larger than a restore accepts is cut to the first windows and tabs,
// so that it can still be saved instead of failing at every attempt.
Value SessionManager::boundedForSaving(Value state, bool& wasBounded) const
{
    wasBounded = false;
    Array windows = state.get("BrowserWindows").asArray();
    if (windows.size() > kMaxWindows) {
        windows.resize(kMaxWindows);
        wasBounded = true;
    }
    for (auto& w : windows) {
        Array tabs = w.get("Tabs").asArray();
        if (tabs.size() <= kMaxTabsPerWindow)
            continue;
        tabs.resize(kMaxTabsPerWindow);
        w.set("Tabs", Value(std::move(tabs)));
        // With the limit of 500 named in the error below, a selected tab 700 becomes 499, the last
        // one kept.
        w.set("SelectedTab", Value(std::min<std::int64_t>(w.get("SelectedTab").asInteger(), kMaxTabsPerWindow - 1)));
        wasBounded = true;
    }
    if (wasBounded)
        state.set("BrowserWindows", Value(std::move(windows)));
    return state;
}

Value SessionManager::stateForSaving()
{
    bool bounded = false;
    Value state = boundedForSaving(dictionaryForCurrentWindowState(), bounded);
    if (bounded && !m_reportedOversize) {
        // Told once; the bounded session is still written below.
        ProfilePersistence::reportError(
            Error(Error::kCocoaDomain, ProfilePersistence::kErrorValidationFailed,
                  "The session has more windows or tabs than can be restored; only the first 50 windows and the "
                  "first 500 tabs of each were saved"),
            m_sessionStatePath);
    }
    // Falls back to false when the session fits again, so a later excess is reported anew.
    m_reportedOversize = bounded;
    return state;
}

// Waits for the writer first, so that an older snapshot cannot land on top of this one. The final
// dirty mark follows this write alone and overrides one left by a failed background save.
bool SessionManager::saveWindowState()
{
    waitForBackgroundSave();
    if (m_pendingClear)
        return clearSavedState();
    bool ok = ProfilePersistence::writePropertyList(stateForSaving(), m_sessionStatePath, true, acceptsSession);
    setWindowStateIsDirty(!ok);
    return ok;
}

void SessionManager::saveWindowStateInBackground()
{
    if (m_pendingClear) {
        clearSavedState();
        return;
    }
    if (!m_writer)
        m_writer = std::make_unique<ProfileFileWriter>([this](std::uint64_t, bool ok) {
            if (!ok)
                setWindowStateIsDirty(true);
        });
    ProfileFileWriter::Snapshot snapshot;
    snapshot.plist = stateForSaving();
    snapshot.path = m_sessionStatePath;
    snapshot.backup = true;
    snapshot.validator = acceptsSession;
    // Marked clean before the snapshot is handed over: a failure marks it dirty afterwards, and
    // clearing the mark later could wipe that out.
    setWindowStateIsDirty(false);
    m_writer->submit(std::move(snapshot));
}

void SessionManager::waitForBackgroundSave()
{
    if (!m_writer)
        return;
    m_writer->waitUntilIdle();
    for (auto [changeCount, ok] : m_writer->takeResults())
        if (!ok)
            setWindowStateIsDirty(true);
}

// Removes the file and its recovery files. The wait comes first because a write still under way
// could bring the file back; the kept last window goes too, or the next save could store it again.
bool SessionManager::clearSavedState()
{
    waitForBackgroundSave();
    m_lastClosedWindows.reset();
    bool removed = ProfilePersistence::removeFileAtPath(m_sessionStatePath);
    bool recoveryRemoved = ProfilePersistence::removeRecoveryFilesAtPath(m_sessionStatePath);
    m_pendingClear = !(removed && recoveryRemoved);
    // On failure this starts the timer, and performDelayedPersist() then tries the removal again.
    setWindowStateIsDirty(m_pendingClear);
    return !m_pendingClear;
}

// ---- restoring ----

bool SessionManager::hasSavedState()
{
    auto stored = ProfilePersistence::readPropertyListAtPath(m_sessionStatePath, acceptsSession);
    if (!stored)
        return false;
    auto state = sanitizedWindowState(*stored);
    // A stored list without windows is valid, so the count has to be looked at as well.
    return state && state->get("BrowserWindows").size() > 0;
}

void SessionManager::restoreWindowState()
{
    auto stored = ProfilePersistence::readPropertyListAtPath(m_sessionStatePath, acceptsSession);
    if (!stored)
        return;
    auto state = sanitizedWindowState(*stored);
    if (!state)
        return;
    m_restoring = true;
    setWindowStateFromDictionary(*state);
    m_restoring = false;
}

// The download window comes first and the browser windows follow from back to front, so the front
// one is created last and ends on top. Only then is the download window made key, since showing
// the others may take the focus.
void SessionManager::setWindowStateFromDictionary(const Value& state)
{
    auto* source = windowSource();
    if (!source)
        return;
    const Value& download = state.get("DownloadWindow");
    bool miniaturized = download.get("Miniaturized").asBool();
    bool shown = download.get("Visible").asBool() || miniaturized;
    if (shown)
        source->showDownloadWindow(miniaturized);
    const Array& windows = state.get("BrowserWindows").asArray();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        createBrowserWindowFromSerialization(*it);
    if (shown && download.get("Key").asBool())
        source->makeDownloadWindowKeyAndFront();
}

void SessionManager::createBrowserWindowFromSerialization(const Value& w)
{
    auto* source = windowSource();
    SessionBrowserWindow* window = source ? source->createBrowserWindow() : nullptr;
    if (!window)
        return;
    // A flag missing from the file leaves the new window's own setting.
    if (w.has("ToolbarVisible"))
        window->setToolbarVisible(w.get("ToolbarVisible").asBool());
    if (w.has("BookmarkBarVisible"))
        window->setBookmarkBarIsVisible(w.get("BookmarkBarVisible").asBool());
    if (w.has("StatusBarVisible"))
        window->setStatusBarIsVisible(w.get("StatusBarVisible").asBool());

    Rect frame = w.get("Frame").isString() ? rectFromString(w.get("Frame").asString()) : window->frame();
    std::optional<Rect> preferred = window->screenVisibleFrame();
    if (!preferred)
        preferred = source->mainScreenVisibleFrame();
    window->setFrame(fittedFrame(frame, preferred, source->screenVisibleFrames()));

    window->showWindow();
    std::vector<std::string> urls;
    for (const auto& tab : w.get("Tabs").asArray())
        urls.push_back(tab.asString());
    // A negative number would wrap to a huge index when cast, hence the floor of 0.
    window->restoreTabs(urls, std::size_t(std::max<std::int64_t>(0, w.get("SelectedTab").asInteger())));
    if (w.get("Miniaturized").asBool())
        window->miniaturize();
}

// ---- rules ----

bool SessionManager::isRestorableSessionURL(const Value& url)
{
    return url.isString() && isRestorableSessionURL(url.asString());
}

// Decides which addresses may be stored and reopened; schemes not named here, such as javascript
// or data, are refused. The length is counted in UTF-16 units, so a character beyond the basic
// plane counts as 2.
bool SessionManager::isRestorableSessionURL(const std::string& url)
{
    const size_t length = Utf16::utf16Length(url);
    if (length < 1 || length > kMaxURLLength)
        return false;
    auto parsed = parseURL(url);
    if (!parsed)
        return false;
    const std::string& scheme = parsed->scheme;
    if (scheme == "http" || scheme == "https")
        return !parsed->host.empty();
    if (scheme == "file")
        return !parsed->path.empty() && parsed->path[0] == '/';
    if (scheme == "about") {
        static const char* const kPages[] = {"blank", "bookmarks", "history", "credits", "license", "licence"};
        const std::string page = lower(parsed->path);
        return std::any_of(std::begin(kPages), std::end(kPages), [&](const char* p) { return page == p; });
    }
    if (scheme == "view-source") {
        // The inner address must pass the same test and be http, https or file, which stops the
        // recursion after one level: "view-source:about:blank" is refused.
        const std::string inner = url.substr(url.find(':') + 1);
        auto innerParsed = parseURL(inner);
        return innerParsed &&
               (innerParsed->scheme == "http" || innerParsed->scheme == "https" || innerParsed->scheme == "file") &&
               isRestorableSessionURL(inner);
    }
    return false;
}

// Builds a new state from the valid parts instead of changing the input. Too many windows refuse
// the whole state; a window with too many tabs, or with none that can be restored, is only left
// out.
std::optional<Value> SessionManager::sanitizedWindowState(const Value& state)
{
    if (!state.isDictionary() || !state.get("BrowserWindows").isArray())
        return std::nullopt;
    const Array& windows = state.get("BrowserWindows").asArray();
    if (windows.size() > kMaxWindows)
        return std::nullopt;

    Array kept;
    for (const auto& w : windows) {
        if (!w.isDictionary() || !w.get("Tabs").isArray())
            continue;
        const Array& tabs = w.get("Tabs").asArray();
        if (tabs.size() > kMaxTabsPerWindow)
            continue;
        double selected = 0;
        const Value& sel = w.get("SelectedTab");
        // Brings the stored number into range: with 3 tabs, 9 becomes 2, 1.7 becomes 1, and a
        // negative, infinite or non-numeric one becomes 0.
        if (isFiniteNumber(sel) && sel.asReal() > 0) {
            double last = tabs.empty() ? 0 : double(tabs.size() - 1);
            selected = std::trunc(std::min(sel.asReal(), last));
        }
        Array keptTabs;
        std::size_t newSelected = 0;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            if (!isRestorableSessionURL(tabs[i]))
                continue;
            // Follows the selection past dropped tabs. Of the tabs A, bad, C with 1 selected, A is
            // chosen (0); with 2 selected, C is chosen, now at position 1. If nothing up to the
            // selection is kept, the first kept tab is chosen.
            if (double(i) <= selected)
                newSelected = keptTabs.size();
            keptTabs.push_back(tabs[i]);
        }
        if (keptTabs.empty())
            continue;
        Value out;
        out.set("Tabs", Value(std::move(keptTabs)));
        out.set("SelectedTab", Value(static_cast<unsigned long long>(newSelected)));
        const Value& frame = w.get("Frame");
        if (frame.isString()) {
            Rect r = rectFromString(frame.asString());
            // A smaller or non-finite frame is left out, and the restored window then starts from
            // the frame it was created with.
            if (std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
                std::isfinite(r.size.height) && r.size.width >= 120 && r.size.height >= 80)
                out.set("Frame", frame);
        }
        for (const char* key : {"Miniaturized", "ToolbarVisible", "BookmarkBarVisible", "StatusBarVisible"})
            if (w.get(key).isNumber())
                out.set(key, Value(w.get(key).asBool()));
        kept.push_back(std::move(out));
    }
    // An empty list is a valid session; a list in which no window could be kept is not.
    if (!windows.empty() && kept.empty())
        return std::nullopt;

    Value result;
    result.set("BrowserWindows", Value(std::move(kept)));
    const Value& download = state.get("DownloadWindow");
    if (download.isDictionary()) {
        Value d = Value(Dictionary{});
        for (const char* key : {"Visible", "Key", "Miniaturized"})
            if (download.get(key).isNumber())
                d.set(key, Value(download.get(key).asBool()));
        result.set("DownloadWindow", d);
    }
    return result;
}

// ---- frames ----

std::string SessionManager::stringFromRect(const Rect& r) { return orvane::stringFromRect(r); }

Rect SessionManager::rectFromString(const std::string& s) { return orvane::rectFromString(s); }

// Picks the screen that shares the largest area with the frame, or the preferred one if none does;
// with no screen at all the frame comes back unchanged. On equal areas the earlier screen wins.
Rect SessionManager::fittedFrame(const Rect& frame, const std::optional<Rect>& preferred, const std::vector<Rect>& screens)
{
    std::optional<Rect> screen = preferred;
    double best = 0;
    for (const auto& s : screens) {
        double a = area(frame, s);
        if (a > best) {
            best = a;
            screen = s;
        }
    }
    if (!screen)
        return frame;
    Rect r = frame;
    r.size.width = std::min(r.size.width, screen->width());
    r.size.height = std::min(r.size.height, screen->height());
    // The size was capped above, so pulling the far edge in cannot leave the near edge out. On a
    // screen from 0 to 1000, a width of 300 at 900 moves to 700, and one at -50 moves to 0.
    if (r.maxX() > screen->maxX())
        r.origin.x = screen->maxX() - r.width();
    if (r.maxY() > screen->maxY())
        r.origin.y = screen->maxY() - r.height();
    if (r.minX() < screen->minX())
        r.origin.x = screen->minX();
    if (r.minY() < screen->minY())
        r.origin.y = screen->minY();
    return r;
}

} // namespace orvane
