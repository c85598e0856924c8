// The page's alert, confirm and prompt through the program's own modal prompt:
// real WebKit on a loopback page, answered through the prompt's test hook on the
// real window.

#include "web/WebViewTestSupport.h"

#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"
#include "web/view/QVScriptPanelPresenter.h"
#include "toolkit/ui/AlertController.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvane;
using namespace orvane::test;

namespace {

// What each shown prompt looked like, and how the test answers it.
struct Answers {
    // A snapshot taken before the prompt is answered, so later edits to the field or later
    // container calls don't show up in it.
    struct Seen {
        std::string title, message;
        std::vector<std::string> buttons;
        bool hasField = false;
        std::string field;
        bool transientForPage = false;
        std::vector<std::string> containerCallsWhileShown;
    };
    std::vector<Seen> seen;
    // Button numbers are not positions in the title list: 1 is OK and 0 is Cancel, although the
    // titles read "OK", "Cancel". The hook looks this function up each time a prompt appears, so a
    // test can swap it between scripts.
    std::function<void(AlertPanel&)> answer = [](AlertPanel& p) { p.pressButton(1); };

    // The hook keeps a pointer to this object and a reference to the window. Declare Answers after
    // its BrowserWindow, so that it is destroyed first and the hook is gone before the window is.
    Answers(BrowserWindow& w)
    {
        AlertController::setTestHook([this, &w](AlertPanel& p) {
            // The values follow the member order of Seen. The container's calls are copied here,
            // ahead of the answer, which is how a test can tell what happened before the prompt
            // from what came after it.
            seen.push_back({p.title(), p.message(), p.buttonTitles(), p.hasTextField(), p.fieldText(),
                            gtk_window_get_transient_for(p.window()) == w.window, w.container.calls});
            answer(p);
        });
    }
    // The hook is global, so leaving it set would send the next test's prompts to a dead object.
    ~Answers() { AlertController::setTestHook(nullptr); }
};

struct ScriptPanels : ::testing::Test {
    LoopbackServer server;
    // The server is a fixture member, so it outlives the windows that the test bodies create.
    void SetUp() override { server.handle("/page", HttpResponse{200, {}, "<title>Panels</title><p>page</p>"}); }
};

} // namespace

TEST_F(ScriptPanels, AlertAndConfirmAskOverThePageWindowBetweenThePromptCalls)
{
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/page")));
    // The web context's set-up registered the program's presenter.
    ASSERT_NE(QVScriptPanelPresenter::shared(), nullptr);
    Answers answers(w);
    // Loading the page may already have made container calls, and the exact comparisons below must
    // see just those of the prompt.
    w.container.calls.clear();

    // The script waits inside alert until the hook answers, so getting 'after' back shows that it
    // went on. The markup in the text must reach the prompt as plain characters.
    auto r = w.js("alert('hello <b>there</b>'); 'after'");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->asString(), "after");
    ASSERT_EQ(answers.seen.size(), 1u);
    // The title is the host alone, without scheme or port, although the loopback address has both.
    EXPECT_EQ(answers.seen[0].title, "127.0.0.1");
    EXPECT_EQ(answers.seen[0].message, "hello <b>there</b>");
    EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_FALSE(answers.seen[0].hasField);
    EXPECT_TRUE(answers.seen[0].transientForPage);
    // Shown after willShowPrompt, and didDismissPrompt once it was answered.
    EXPECT_EQ(answers.seen[0].containerCallsWhileShown, (std::vector<std::string>{"willShowPrompt"}));
    EXPECT_EQ(w.container.calls, (std::vector<std::string>{"willShowPrompt", "didDismissPrompt"}));

    // Confirm: OK is true; Cancel, Escape's button, and closing the window are false.
    struct Case {
        const char* name;
        std::function<void(AlertPanel&)> act;
        bool expected;
    };
    const Case cases[] = {
        {"OK", [](AlertPanel& p) { p.pressButton(1); }, true},
        {"Cancel", [](AlertPanel& p) { p.pressButton(0); }, false},
        {"closed", [](AlertPanel& p) { gtk_window_close(p.window()); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.seen.clear();
        w.container.calls.clear();
        // Takes effect for the next prompt without installing the hook again.
        answers.answer = c.act;
        auto answer = w.js("confirm('Leave?')");
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->isBool());
        // The fallback is the opposite of the expected value, so a result that fell back to it
        // would fail.
        EXPECT_EQ(answer->asBool(!c.expected), c.expected);
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "127.0.0.1");
        EXPECT_EQ(answers.seen[0].message, "Leave?");
        EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
        EXPECT_EQ(answers.seen[0].containerCallsWhileShown, (std::vector<std::string>{"willShowPrompt"}));
        EXPECT_EQ(w.container.calls, (std::vector<std::string>{"willShowPrompt", "didDismissPrompt"}));
    }
}

TEST_F(ScriptPanels, PromptOffersTheDefaultTextAndAnswersTheEditedTextOrNull)
{
    BrowserWindow w;
    ASSERT_TRUE(w.load(server.url("/page")));
    Answers answers(w);

    struct Case {
        const char* name;
        const char* script;
        std::function<void(AlertPanel&)> act;
        const char* expectedField; // what the field offered
        // An empty string and null are different answers: OK on an untouched empty field gives "",
        // while Cancel or closing the window gives null.
        std::optional<std::string> expected; // null when the page gets null
    };
    const Case cases[] = {
        {"default kept", "prompt('Name?', 'Ann')", [](AlertPanel& p) { p.pressButton(1); }, "Ann", "Ann"},
        {"edited", "prompt('Name?', 'Ann')",
         [](AlertPanel& p) {
             // Quotes, an ampersand and angle brackets must come back to the page exactly as
             // typed, neither escaped nor cut.
             p.setFieldText("Bob \"&\" <Eve>");
             p.pressButton(1);
         },
         "Ann", "Bob \"&\" <Eve>"},
        {"no default", "prompt('Name?')", [](AlertPanel& p) { p.pressButton(1); }, "", ""},
        // Cancelled answers null, even after the text was edited.
        {"edited then cancelled", "prompt('Name?', 'Ann')",
         [](AlertPanel& p) {
             p.setFieldText("changed");
             p.pressButton(0);
         },
         "Ann", std::nullopt},
        {"closed", "prompt('Name?', 'Ann')", [](AlertPanel& p) { gtk_window_close(p.window()); }, "Ann", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.seen.clear();
        w.container.calls.clear();
        answers.answer = c.act;
        auto answer = w.js(c.script);
        ASSERT_TRUE(answer);
        if (c.expected) {
            // Checking the type first keeps the "no default" row honest: its expected "" must be a
            // real string, not a null read as empty text.
            ASSERT_TRUE(answer->isString());
            EXPECT_EQ(answer->asString(), *c.expected);
        } else {
            EXPECT_TRUE(answer->isNull());
        }
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].title, "127.0.0.1");
        EXPECT_EQ(answers.seen[0].message, "Name?");
        EXPECT_EQ(answers.seen[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
        EXPECT_TRUE(answers.seen[0].hasField);
        // Recorded before the act ran, so the "edited" row still shows "Ann" here while its answer
        // is the new text.
        EXPECT_EQ(answers.seen[0].field, c.expectedField);
        EXPECT_TRUE(answers.seen[0].transientForPage);
        EXPECT_EQ(answers.seen[0].containerCallsWhileShown, (std::vector<std::string>{"willShowPrompt"}));
        EXPECT_EQ(w.container.calls, (std::vector<std::string>{"willShowPrompt", "didDismissPrompt"}));
    }
}
