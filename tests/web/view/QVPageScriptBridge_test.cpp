/*
 * Hands QVPageScriptBridge hand-built messages and checks what it forwards to listeners and
 * container and what it keeps for later queries. A message is a dictionary whose "type" selects
 * the handling, and it comes with a QVScriptFrame naming the sender. Recorder and Container write
 * the calls under test down as strings, so one comparison covers arguments, order and the absence
 * of extra calls. Context menu, focus and selection state stay in the bridge until clearForCommit
 * drops them, though the menu information can be taken earlier. The last two tests cover the
 * static popup and origin helpers and how QVListenerList delivers events.
 */
#include "web/view/QVPageScriptBridge.h"

#include <gtest/gtest.h>

#include <glib.h>

using namespace orvane;

namespace {

struct Recorder : QVBrowserListener {
    std::vector<std::string> events;
    void onFoundShortcutIcon(const std::string& url) override { events.push_back("icon " + url); }
    void onFeedDetected(const std::string& url, const std::string& title) override { events.push_back("feed " + url + " " + title); }
    void onSearchPluginDetected(const std::string& url, const std::string& type, const std::string& name) override
    {
        events.push_back("plugin " + url + " " + type + " " + name);
    }
    void onLoginFormFoundAtOrigin(const std::string& o) override { events.push_back("form " + o); }
    void onLoginFieldActivatedAtOrigin(const std::string& o) override { events.push_back("field " + o); }
    void onLoginSubmittedAtOrigin(const std::string& o, const std::string& u, const std::string& p) override
    {
        events.push_back("submit " + o + " " + u + " " + p);
    }
};

// Only setStatus and handleLinkClickToURL leave a trace in calls; the other overrides do nothing
// or return an empty value.
struct Container : QVBrowserContainer {
    std::vector<std::string> calls;
    void setStatus(const std::optional<std::string>& s, std::int32_t type) override
    {
        // An absent status is written as "(nil)" to tell it from an empty string.
        calls.push_back("status " + s.value_or("(nil)") + " " + std::to_string(type));
    }
    std::string title() override { return {}; }
    void setTitle(const std::string&) override {}
    void sizeBrowserTo(Size) override {}
    QVBrowserView* createBrowserWindow(ChromeMask) override { return nullptr; }
    QVBrowserView* reuseExistingBrowserWindow(ChromeMask) override { return nullptr; }
    bool shouldReuseExistingWindow() override { return false; }
    std::int32_t respectWindowOpenCallsWithSizeAndPosition() override { return 0; }
    Menu* contextMenu() override { return nullptr; }
    void* nativeWindow() override { return nullptr; }
    void closeBrowserWindow() override {}
    void sendBrowserWindowToBack() override {}
    void willShowPrompt() override {}
    void didDismissPrompt() override {}
    void tabOutOfBrowser(bool) override {}
    bool handleLinkClickToURL(const std::string& url, std::uint64_t mods, std::int64_t button) override
    {
        calls.push_back("click " + url + " " + std::to_string(mods) + " " + std::to_string(button));
        return true;
    }
};

// The recorder is added after the bridge has been built from listeners and still gets the events,
// so the bridge works on this very list. The list therefore has to be declared before the bridge,
// which makes it the later one to be destroyed.
struct Fixture : ::testing::Test {
    QVListenerList listeners;
    Recorder recorder;
    Container container;
    QVPageScriptBridge bridge{listeners, [this] { return &container; }};
    QVScriptFrame main{1, true, std::string("https://a.example"), "https://a.example/"};
    // The port is not the default one for https, so it has to appear in the origin that listeners
    // are given.
    QVScriptFrame child{2, false, std::string("https://login.example:8443"), "https://login.example:8443/f"};
    QVScriptFrame local{3, false, std::nullopt, "file:///tmp/x.html"};
    Fixture() { listeners.add(&recorder); }
};

} // namespace

TEST_F(Fixture, ContextMenuInformationServesOneMenuAndGoesAtCommit)
{
    bridge.handlePageMessage(Value::dictionary({{"type", "contextMenu"}, {"flags", 3}, {"linkURL", "https://a.example/l"},
                                                {"linkText", "L"}, {"imageURL", "https://a.example/i.png"}, {"documentURL", 5},
                                                {"spellWord", "wrod"}}),
                             child);
    ASSERT_TRUE(bridge.hasContextMenuInfo());
    // The sending frame is kept with the menu information: the message came from child, whose id
    // is 2.
    EXPECT_EQ(bridge.contextFrame()->id, 2u);
    EXPECT_EQ(bridge.spellWord(), "wrod");
    auto info = bridge.takeContextMenuInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->flags(), 3u);
    EXPECT_EQ(info->linkURL(), "https://a.example/l");
    EXPECT_EQ(info->imageURL(), "https://a.example/i.png");
    EXPECT_FALSE(info->documentURL()); // a value of the wrong type counts as absent
    // Taking the information empties the bridge, so a second menu cannot reuse it.
    EXPECT_FALSE(bridge.takeContextMenuInfo());

    // The take above left no menu information, so a new message is needed; without it the check
    // after clearForCommit would pass even if a commit cleared nothing.
    bridge.handlePageMessage(Value::dictionary({{"type", "contextMenu"}, {"flags", 4}}), main);
    bridge.handlePageMessage(Value::dictionary({{"type", "focus"}, {"editable", true}}), main);
    bridge.handlePageMessage(Value::dictionary({{"type", "selection"}, {"text", "sel"}}), main);
    EXPECT_TRUE(bridge.isTextFieldFocused());
    EXPECT_EQ(bridge.selectedText(), "sel");
    bridge.clearForCommit();
    EXPECT_FALSE(bridge.hasContextMenuInfo());
    EXPECT_FALSE(bridge.isTextFieldFocused());
    EXPECT_EQ(bridge.selectedText(), "");
    EXPECT_FALSE(bridge.spellWord());
}

TEST_F(Fixture, LoginMessagesUseTheStampedFrameOrigin)
{
    // The body's own claims about origin are not read.
    bridge.handlePageMessage(Value::dictionary({{"type", "loginForm"}, {"origin", "https://evil.example"}}), child);
    bridge.handlePageMessage(Value::dictionary({{"type", "loginFieldActivated"}}), child);
    bridge.handlePageMessage(Value::dictionary({{"type", "loginForm"}}), local); // no host: dropped
    // An empty password is treated like the missing one in the next message: of the three
    // submissions only the last, with both values filled, reaches the listeners.
    bridge.handlePageMessage(Value::dictionary({{"type", "loginSubmit"}, {"username", "u"}, {"password", ""}}), child);
    bridge.handlePageMessage(Value::dictionary({{"type", "loginSubmit"}, {"username", "u"}}), child);
    bridge.handlePageMessage(Value::dictionary({{"type", "loginSubmit"}, {"username", "u"}, {"password", "p"}}), child);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"form https://login.example:8443", "field https://login.example:8443",
                                                         "submit https://login.example:8443 u p"}));
    // The messages from child share one entry, and local, which has no origin, leaves none.
    EXPECT_EQ(bridge.loginFrames().size(), 1u);
    EXPECT_EQ(bridge.loginFrames().begin()->second.id, 2u);
}

// Copy and Cut follow the selection of the frame that holds the focus, else the
// main frame's; each frame tells its own, stamped with its id.
TEST_F(Fixture, SelectionStateIsTheFocusedFramesElseTheMainFrames)
{
    // No value at all means that no frame has reported yet, which differs from a reported state
    // with nothing selected.
    EXPECT_FALSE(bridge.focusedSelection()) << "nothing told yet";
    // The first four flags are the message's fields; copy and cut are the selected and editable
    // expected from focusedSelection afterwards.
    struct Step {
        const char* what;
        const QVScriptFrame* frame;
        bool focused, selected, editable, newDocument;
        // What the focused selection is afterwards.
        bool copy, cut;
    };
    // The steps build on each other, so their order matters. In the fourth the page reports
    // selected and editable while the child holds the focus, and the result stays false. That
    // report is stored all the same: when the child loses the focus in the seventh, the result
    // becomes true and true, although the child's own message says editable is false. In the last
    // step the frame local still held the focus with a selection, so only forgetting it gives
    // false.
    const Step steps[] = {
        {"the page loads", &main, false, false, false, true, false, false},
        {"text selected in the page", &main, true, true, false, false, true, false},
        {"the child frame takes the focus, nothing selected there", &child, true, false, false, false, false, false},
        {"the page's selection changes while the child has the focus", &main, false, true, true, false, false, false},
        {"a field in the child selected", &child, true, true, true, false, true, true},
        {"'editable' without a selection", &child, true, false, true, false, false, false},
        {"the child loses the focus: the page's", &child, false, true, false, false, true, true},
        {"another child loses the focus: no change", &local, false, false, false, false, true, true},
        {"the other child takes it", &local, true, true, false, false, true, false},
        {"a new document in the page: its frames are gone", &main, false, false, false, true, false, false},
    };
    for (const Step& s : steps) {
        bridge.handlePageMessage(Value::dictionary({{"type", "selectionState"}, {"focused", s.focused}, {"selected", s.selected},
                                                    {"editable", s.editable}, {"newDocument", s.newDocument}}),
                                 *s.frame);
        auto state = bridge.focusedSelection();
        ASSERT_TRUE(state) << s.what;
        EXPECT_EQ(state->selected, s.copy) << s.what;
        // Editable counts only together with a selection: the sixth step sends editable as true
        // with nothing selected and expects false.
        EXPECT_EQ(state->editable, s.cut) << s.what;
    }
    // A new document in a child frame does not forget the others.
    bridge.handlePageMessage(Value::dictionary({{"type", "selectionState"}, {"focused", true}, {"selected", true}}), main);
    // Fields left out of a message count as false, so child does not claim the focus here and the
    // page's selection still decides.
    bridge.handlePageMessage(Value::dictionary({{"type", "selectionState"}, {"newDocument", true}}), child);
    EXPECT_TRUE(bridge.focusedSelection()->selected);
    // Values of the wrong type count as false.
    bridge.handlePageMessage(Value::dictionary({{"type", "selectionState"}, {"focused", 1}, {"selected", "yes"}}), main);
    // The unusable values overwrite the earlier true; they do not leave it in place.
    EXPECT_FALSE(bridge.focusedSelection()->selected);
    bridge.clearForCommit();
    EXPECT_FALSE(bridge.focusedSelection());
}

TEST_F(Fixture, PageInformationAndContainerRequests)
{
    Array feeds{Value::dictionary({{"url", "https://a.example/feed.xml"}, {"title", "News"}}),
                Value::dictionary({{"url", "feed://a.example/f"}, {"title", "Other"}}),
                Value::dictionary({{"url", "HTTP://a.example/atom"}}), Value("not a dictionary")};
    Array plugins{Value::dictionary({{"url", "https://a.example/os.xml"}, {"type", "application/opensearchdescription+xml"}, {"title", "S"}}),
                  Value::dictionary({{"url", "no url"}})};
    bridge.handlePageMessage(Value::dictionary({{"type", "pageInfo"}, {"lastModified", "03/04/2025 10:20:30"},
                                                {"icon", "https://a.example/i.ico"}, {"feeds", feeds}, {"searchPlugins", plugins}}),
                             main);
    // The order is fixed too: the icon first, then the feeds in page order, then the search
    // plugins.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"icon https://a.example/i.ico", "feed https://a.example/feed.xml News",
                                                         "feed HTTP://a.example/atom ",
                                                         "plugin https://a.example/os.xml application/opensearchdescription+xml S"}));
    ASSERT_TRUE(bridge.lastModified());
    // The page's text is month first and in local time, so 03/04 is the 4th of March. Converting
    // back in local time as well keeps the checks independent of the time zone the test runs in.
    GDateTime* dt = g_date_time_new_from_unix_local(gint64(bridge.lastModified()->secondsSince1970));
    EXPECT_EQ(g_date_time_get_month(dt), 3);
    EXPECT_EQ(g_date_time_get_day_of_month(dt), 4);
    EXPECT_EQ(g_date_time_get_hour(dt), 10);
    g_date_time_unref(dt);

    bridge.handlePageMessage(Value::dictionary({{"type", "hover"}, {"url", "https://a.example/x"}}), main);
    // A hover without an address means that the pointer has left the link; it is passed on as an
    // absent status, so that the old one goes away.
    bridge.handlePageMessage(Value::dictionary({{"type", "hover"}}), main);
    bridge.handlePageMessage(Value::dictionary({{"type", "middleClick"}, {"url", "https://a.example/m"}}), main);
    // From here on nothing may reach the container: a middle click without an address, an unknown
    // type and a value that is no dictionary are dropped.
    bridge.handlePageMessage(Value::dictionary({{"type", "middleClick"}}), main);
    bridge.handlePageMessage(Value::dictionary({{"type", "unknown"}}), main);
    bridge.handlePageMessage(Value("not a dictionary"), main);
    EXPECT_EQ(container.calls, (std::vector<std::string>{"status https://a.example/x 3", "status (nil) 3", "click https://a.example/m 0 2"}));
}

// A middle click is reported after the fact, when the keys held with it may be
// up already: it opens by the keys held at the click, which the page tells.
TEST_F(Fixture, AMiddleClickOpensByTheKeysHeldAtTheClick)
{
    struct Case {
        const char* keys;
        std::uint64_t flags;
    };
    const Case cases[] = {
        {"", 0},
        {"shiftKey", 0x20000},
        {"ctrlKey", 0x100000},
        {"altKey", 0x80000},
        {"metaKey", 0x40000},
    };
    for (const Case& c : cases) {
        container.calls.clear();
        Dictionary message{{"type", Value("middleClick")}, {"url", Value("https://a.example/m")}};
        // The case with an empty name sends no key field at all, which has to give flags of 0.
        if (*c.keys)
            message[c.keys] = Value(true);
        bridge.handlePageMessage(Value(message), main);
        EXPECT_EQ(container.calls, std::vector<std::string>{"click https://a.example/m " + std::to_string(c.flags) + " 2"}) << c.keys;
    }
    // Keys that are not true count as not held.
    container.calls.clear();
    bridge.handlePageMessage(Value::dictionary({{"type", "middleClick"}, {"url", "https://a.example/m"}, {"shiftKey", "yes"},
                                                {"ctrlKey", false}}), main);
    EXPECT_EQ(container.calls, std::vector<std::string>{"click https://a.example/m 0 2"});
}

TEST(QVPageScriptBridge, PopupMessagesAndPageOrigin)
{
    EXPECT_FALSE(QVPageScriptBridge::parsePopupMessage(Value("https://a/")));
    // A url of the wrong type does not reject the message: it counts as absent, and the features
    // are still read.
    auto r = QVPageScriptBridge::parsePopupMessage(Value::dictionary({{"url", 5}, {"features", "width=10"}}));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->url);
    EXPECT_EQ(r->features, "width=10");

    QVScriptFrame frame{7, false, QVScriptFrame::originStringFrom("https://a.example"), ""};
    EXPECT_EQ(frame.origin, "https://a.example");
    // This frame is not the main one, so its origin has to match the page's address; the case of
    // the host name does not matter.
    EXPECT_TRUE(QVPageScriptBridge::isFrameFromPageOrigin(frame, "https://A.example/page"));
    // A page address naming its default port does not match an origin without one.
    EXPECT_FALSE(QVPageScriptBridge::isFrameFromPageOrigin(frame, "https://a.example:443/page"));
    EXPECT_FALSE(QVPageScriptBridge::isFrameFromPageOrigin(frame, "https://b.example/"));
    QVScriptFrame main{1, true, std::nullopt, ""};
    // The main frame is accepted even without an origin and with an address that has none to
    // compare.
    EXPECT_TRUE(QVPageScriptBridge::isFrameFromPageOrigin(main, "about:blank"));
    EXPECT_EQ(QVScriptFrame::originStringFrom("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
    EXPECT_FALSE(QVScriptFrame::originStringFrom("null"));
    EXPECT_FALSE(QVScriptFrame::originStringFrom("file://"));
}

// Both b entries count: the list keeps duplicates, delivers once per entry and removes one entry
// per call. The count of b goes from 2 after the first event to 3 after the second, and stays
// there once its last entry is gone.
TEST(QVListenerList, DeliveryUsesACopyOfTheList)
{
    struct L : QVBrowserListener {
        int count = 0;
        // Runs inside the delivery, which lets a test change the list while send is going through
        // it.
        std::function<void()> onEvent;
        void onLoadingStarted() override
        {
            ++count;
            if (onEvent)
                onEvent();
        }
    };
    QVListenerList list;
    L a, b;
    list.add(&a);
    list.add(&b);
    list.add(&b);
    // Since a was added first, it removes an entry of b before b has had its turn.
    a.onEvent = [&] { list.remove(&b); };
    list.send([](QVBrowserListener& l) { l.onLoadingStarted(); });
    // b was removed during delivery (one of its two entries) but still got this event twice.
    EXPECT_EQ(b.count, 2);
    // Otherwise the second event would remove the remaining entry of b, and the removals below
    // would have nothing left to show.
    a.onEvent = nullptr;
    list.send([](QVBrowserListener& l) { l.onLoadingStarted(); });
    EXPECT_EQ(b.count, 3);
    list.remove(&b);
    // No entry of b is left by now; removing a listener that is not in the list has to leave the
    // others alone, and a still gets the third event.
    list.remove(&b);
    list.send([](QVBrowserListener& l) { l.onLoadingStarted(); });
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(a.count, 3);
}
