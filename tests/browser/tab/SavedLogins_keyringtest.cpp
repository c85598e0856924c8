// Saved logins in real browser windows with a real keyring (gnome-keyring in the
// test's own D-Bus session): a submitted login is offered for saving, fills on the
// next visit of the same origin and from Fill Form, a changed password asks to
// update, "never for this site" is kept in the never-save list file, and a saved
// login never reaches a frame that moved to another origin.
#include "browser/core/BrowserTabView.h"
#include "browser/window/ui/BrowserWindowCommands.h"
#include "browser/window/ui/BrowserWindowController.h"
#include "browser/tab/ui/BrowserWrapper.h"
#include "platform/RunLoop.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"
#include "support/LoopbackServer.h"
#include "support/Screenshot.h"
#include "support/WebTestUtil.h"
#include "toolkit/ui/AlertController.h"
#include "web/logins/LoginManager.h"
#include "web/view/ui/QVBrowserView.h"
#include "web/view/ui/QVWebConfiguration.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <iostream>

using namespace orvane;
using namespace orvane::test;

namespace {

// The fixture serves small login pages from a loopback server, drives one browser window and lets
// a hook answer the password questions in place of a user. A test queues its answers, loads a page
// and submits its form; the hook records the question and presses the queued button while the test
// spins the run loop. What was really stored is then read back through LoginManager, whose answers
// come by callback. Things that must not happen have no event to wait for, so those checks let the
// loop run for a second first.
const char* kHtml = "text/html; charset=utf-8";
const char* kLoginForm =
    "<title>login</title><form id=f action='/done' method=post><input id=user name=user type=text>"
    "<input id=pw name=pw type=password><button>Go</button></form>";

// Copied out of the panel as plain values, so that a test can check a question after its panel has
// been answered.
struct Question {
    std::string identifier, title;
    std::vector<std::string> buttons;
};

struct SavedLogins : ::testing::Test {
    LoopbackServer server;
    BrowserWindowController* c = nullptr;
    // Grows by one for each panel and is not emptied during a test. Tests therefore wait for a
    // size of 1, 2 or 3 and read the newest question by index.
    std::vector<Question> questions;
    // Must be filled before the submit that raises the question, since the hook takes the front
    // value at once. The numbers are not indexes into Question::buttons: 1 is the first title
    // (Save or Update Password), 0 is Not Now and -1 is Never for This Site.
    std::deque<int> answers; // the buttons pressed, in order
    // Works for one panel: the hook saves the next panel under this name and then clears it.
    std::string screenshotName;

    void SetUp() override
    {
        ensureGtk();
        std::string base = std::string(g_get_home_dir()) + "/web-session";
        QVWebConfiguration::useDirectories(base + "/data", base + "/cache");
        server.handle("/favicon.ico", HttpResponse{404, {}, ""});
        server.handle("/login", HttpResponse{200, {{"Content-Type", kHtml}}, kLoginForm});
        server.handle("/done", HttpResponse{200, {{"Content-Type", kHtml}}, "<title>done</title><p>signed in</p>"});
        // This form reports from inside its frame: any input event posts "filled " and the frame's
        // own origin to the parent. The outer page below puts that message in its title, where a
        // test can read which origin was filled.
        server.handle("/framelogin", HttpResponse{200, {{"Content-Type", kHtml}},
            "<form><input id=user type=text><input id=pw type=password></form>"
            "<script>document.addEventListener('input', function () { parent.postMessage('filled ' + location.origin, '*'); });</script>"});
        server.handle("/outer", HttpResponse{200, {{"Content-Type", kHtml}},
            "<title>outer</title><iframe id=i src='/framelogin'></iframe>"
            "<script>addEventListener('message', function (e) { document.title = e.data; });</script>"});
        PreferenceManager::sharedInstance().setPref(kParunPrefUseKeychain, true);
        // The profile folder of the process (settled by the first test) holds the never-save list.
        std::string list = KeychainDenyList::pathToDenyListFile();
        // Cutting the path at its last slash leaves the folder, which has to exist before the list
        // can be written there. The reload afterwards makes the list in memory match the file,
        // whatever an earlier test left in memory.
        std::filesystem::create_directories(list.substr(0, list.rfind('/')));
        KeychainDenyList::instance().reloadForTesting();
        // The hook captures this fixture, so TearDown has to remove it before the fixture goes
        // away.
        AlertController::setTestHook([this](AlertPanel& panel) {
            questions.push_back({panel.identifier(), panel.title(), panel.buttonTitles()});
            if (!screenshotName.empty()) {
                saveScreenshot(panel.window(), screenshotName);
                screenshotName.clear();
            }
            // With no answer queued the hook presses 0, so an unexpected question is still closed
            // and recorded instead of blocking the test.
            int answer = answers.empty() ? 0 : answers.front();
            if (!answers.empty())
                answers.pop_front();
            panel.pressButton(answer);
        });
        c = BrowserWindowController::create();
        c->showWindow();
        ASSERT_TRUE(RunLoop::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(c->window())); }, 5));
    }

    void TearDown() override
    {
        // Removed before the windows close, so that a panel raised while closing no longer reaches
        // this fixture.
        AlertController::setTestHook(nullptr);
        for (auto* w : BrowserWindowController::allControllers())
            w->close();
        RunLoop::runUntil([] { return BrowserWindowController::allControllers().empty(); }, 5);
        RunLoop::runFor(0.1);
    }

    QVBrowserView* view() { return c->activeBrowserView(); }

    // The address is compared as a whole, so pass the final one, exactly as the tab reports it. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    void load(const std::string& url)
    {
        c->loadURL(url);
        ASSERT_TRUE(RunLoop::runUntil([&] {
            BrowserWrapper* t = c->browserWrapper();
            return t && !t->pendingURI() && !t->isBusy() && t->currentURI() == url;
        }, 15)) << url;
    }

    // Gives an empty string both for a failed script and for a result that is not a string, so
    // compare with a non-empty text to prove something.
    std::string js(const std::string& script)
    {
        auto v = view()->evaluateJavaScriptSynchronously(script);
        return v && v->isString() ? v->asString() : "";
    }

    // Both values are pasted into single-quoted script strings, so they must hold no quote or
    // backslash. Unlike submit(), requestSubmit() fires the form's submit event, as pressing its
    // button does.
    void submit(const std::string& user, const std::string& password)
    {
        view()->evaluateJavaScriptSynchronously("document.getElementById('user').value = '" + user +
                                                "'; document.getElementById('pw').value = '" + password +
                                                "'; document.getElementById('f').requestSubmit(); 0");
    }

    // Turns the callback into a return value by spinning the run loop until names is set. An empty
    // list in it means that nothing is saved; a timeout also returns an empty list but fails the
    // expectation.
    std::vector<std::string> savedNames(const std::string& origin)
    {
        std::optional<std::vector<std::string>> names;
        LoginManager::sharedLoginManager().usernamesForOrigin(origin, [&](std::vector<std::string> n) { names = n; });
        EXPECT_TRUE(RunLoop::runUntil([&] { return names.has_value(); }, 15));
        return names.value_or(std::vector<std::string>{});
    }

    // The submitted form's page has come (the next load must not race with it).
    void waitForDone(const std::string& url)
    {
        ASSERT_TRUE(RunLoop::runUntil([&] {
            BrowserWrapper* t = c->browserWrapper();
            return t && !t->pendingURI() && !t->isBusy() && t->currentURI() == url;
        }, 20)) << c->browserWrapper()->currentURI();
    }

    // The outer optional tells whether the callback has come, the inner one whether there is a
    // password. An answer of "none" thus ends the wait, while no answer at all runs into the
    // timeout; both return nullopt.
    std::optional<std::string> savedPassword(const std::string& user, const std::string& origin)
    {
        std::optional<std::optional<std::string>> pw;
        LoginManager::sharedLoginManager().passwordForUsername(user, origin, [&](std::optional<std::string> p) { pw = p; });
        EXPECT_TRUE(RunLoop::runUntil([&] { return pw.has_value(); }, 15));
        return pw.value_or(std::nullopt);
    }
};

TEST_F(SavedLogins, OfferedSavedFilledAndUpdatedForItsOrigin)
{
    std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    load(server.url("/login"));
    screenshotName = "login-save-question.png";
    answers = {1};
    submit("ann", "s3cret");
    ASSERT_TRUE(RunLoop::runUntil([&] { return questions.size() == 1; }, 15));
    waitForDone(server.url("/done"));
    EXPECT_EQ(questions[0].identifier, "SavePasswordQuestion");
    EXPECT_EQ(questions[0].title, "Save the password of “ann” for 127.0.0.1?");
    EXPECT_EQ(questions[0].buttons, (std::vector<std::string>{"Save Password", "Not Now", "Never for This Site"}));
    // Pressing the button only starts the save, so the keyring is asked again until the name turns
    // up.
    ASSERT_TRUE(RunLoop::runUntil([&] { return savedNames(origin) == std::vector<std::string>{"ann"}; }, 15));
    EXPECT_EQ(savedPassword("ann", origin), "s3cret");

    // The next visit fills it as soon as a login field takes the focus.
    load(server.url("/login"));
    // (The focus event itself: the window need not be the active one on a shared display.)
    gtk_widget_grab_focus(GTK_WIDGET(view()->webView()));
    // In a document without focus, focus() need not fire an event, so one is made by hand. It has
    // to bubble to reach listeners above the field, as a real focusin does.
    view()->evaluateJavaScriptSynchronously("var u = document.getElementById('user'); u.focus();"
        " if (!document.hasFocus()) u.dispatchEvent(new FocusEvent('focusin', {bubbles: true})); 0");
    EXPECT_TRUE(RunLoop::runUntil([&] { return js("document.getElementById('pw').value") == "s3cret"; }, 10));
    EXPECT_EQ(js("document.getElementById('user').value"), "ann");

    // The same login again asks nothing; a changed password asks to update, without "never".
    submit("ann", "s3cret");
    ASSERT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->currentURI() == server.url("/done"); }, 20));
    RunLoop::runFor(1.0);
    EXPECT_EQ(questions.size(), 1u);
    load(server.url("/login"));
    answers = {0}; // Not Now
    submit("ann", "n3w");
    ASSERT_TRUE(RunLoop::runUntil([&] { return questions.size() == 2; }, 15));
    waitForDone(server.url("/done"));
    EXPECT_EQ(questions[1].identifier, "UpdatePasswordQuestion");
    EXPECT_EQ(questions[1].buttons, (std::vector<std::string>{"Update Password", "Not Now"}));
    // Not Now must leave the stored password as it was, although the form was submitted with
    // "n3w".
    EXPECT_EQ(savedPassword("ann", origin), "s3cret");
    load(server.url("/login"));
    answers = {1}; // Update
    submit("ann", "n3w");
    ASSERT_TRUE(RunLoop::runUntil([&] { return questions.size() == 3; }, 15));
    waitForDone(server.url("/done"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return savedPassword("ann", origin) == "n3w"; }, 10));
    // Still one name: the update replaced the password and did not add a second login.
    EXPECT_EQ(savedNames(origin), std::vector<std::string>{"ann"});

    // Fill Form (the toolbar item's command) fills the page's login form.
    load(server.url("/login"));
    // The page's login form is reported some time after the load, and the command needs it to be
    // known.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !c->browserWrapper()->loginOrigins().empty(); }, 10));
    c->commands()->performToolbarAction("fillForm:", false);
    EXPECT_TRUE(RunLoop::runUntil([&] { return js("document.getElementById('pw').value") == "n3w"; }, 20));
}

TEST_F(SavedLogins, NeverForThisSiteIsKeptAcrossRestarts)
{
    // A host of its own, so that the other test's saved logins play no part.
    std::string page = "http://localhost:" + std::to_string(server.port()) + "/login";
    std::string origin = "http://localhost:" + std::to_string(server.port());
    load(page);
    answers = {-1}; // Never for This Site
    submit("bob", "pw1");
    ASSERT_TRUE(RunLoop::runUntil([&] { return questions.size() == 1; }, 15));
    waitForDone(origin + "/done");
    EXPECT_TRUE(LoginManager::sharedLoginManager().isOriginDenied(origin));
    EXPECT_TRUE(LoginManager::sharedLoginManager().isOriginDenied("https://localhost:1234"));
    EXPECT_TRUE(savedNames(origin).empty());

    // Read again from its file, as the next start reads it.
    KeychainDenyList::instance().reloadForTesting();
    EXPECT_TRUE(KeychainDenyList::instance().isHostPresent("localhost"));
    load(page);
    submit("bob", "pw2");
    EXPECT_TRUE(RunLoop::runUntil([&] { return c->browserWrapper()->currentURI() == origin + "/done"; }, 20));
    RunLoop::runFor(1.0);
    // The one question is the first visit's; the second submit, made with the reloaded list,
    // raised none.
    EXPECT_EQ(questions.size(), 1u);
    // The list lives in a file that outlasts this test, so an entry left behind would keep
    // localhost denied for later ones.
    KeychainDenyList::instance().removeAllHosts();
}

// The fill is first shown to work in the frame at its first address. Without that, the refusal
// after the move could simply mean that filling never works here.
TEST_F(SavedLogins, NeverFillsAFrameThatMovedToAnotherOrigin)
{
    std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    std::string other = "http://localhost:" + std::to_string(server.port());
    std::optional<bool> saved;
    // Stored directly, without a form or a question, so that fillSavedLogin further down has a
    // login it could wrongly use.
    LoginManager::sharedLoginManager().saveUsername("frame-user", std::string("frame-pw"), origin, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return saved.has_value(); }, 15));
    ASSERT_TRUE(*saved);

    load(server.url("/outer"));
    // The outer page has no form of its own, so the entry under this origin can only come from the
    // frame.
    ASSERT_TRUE(RunLoop::runUntil([&] { return view()->pageScripts().loginFrames().count(origin) == 1; }, 10));
    EXPECT_FALSE(view()->pageScripts().loginFrames().at(origin).isMainFrame);
    // The frame of the same origin is filled.
    std::optional<bool> filled;
    view()->fillLoginAtOrigin(origin, std::string("frame-user"), std::string("frame-pw"), true, [&](bool f) { filled = f; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return filled.has_value(); }, 10));
    EXPECT_TRUE(*filled);
    // The title proves that the fields really changed, beyond the callback's word for it.
    EXPECT_TRUE(waitForTitle(view()->webView(), "filled " + origin, 5));

    // The frame moves to another origin: the login meant for the first one stays out.
    view()->evaluateJavaScriptSynchronously("document.title = 'moved'; document.getElementById('i').src = '" + other + "/framelogin'; 0");
    // Waiting for the new origin's entry makes sure that a login form is there again, so the
    // refusal is not due to an empty frame.
    ASSERT_TRUE(RunLoop::runUntil([&] { return view()->pageScripts().loginFrames().count(other) == 1; }, 10));
    // Without the reset the next wait would end at once on the first fill's result.
    filled.reset();
    view()->fillLoginAtOrigin(origin, std::string("frame-user"), std::string("frame-pw"), true, [&](bool f) { filled = f; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return filled.has_value(); }, 10));
    EXPECT_FALSE(*filled);
    bool fillCalled = false;
    c->browserWrapper()->fillSavedLogin([&](bool) { fillCalled = true; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return fillCalled; }, 15));
    RunLoop::runFor(1.0);
    // The script set this title before moving the frame. A fill in the moved frame would have
    // posted "filled " and its origin, and replaced it; the second before this gives such a
    // message time to arrive.
    EXPECT_EQ(js("document.title"), "moved");
}

} // namespace
