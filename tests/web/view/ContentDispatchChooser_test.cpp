/*
 * Checks how addresses for other programs are handed off: the chooser looks up an application,
 * asks the user and opens the address, or tells that no application exists. Two doubles take the
 * place of the desktop and the dialogs, recording what they receive and giving the answers a test
 * sets. Remembered schemes live in the shared user defaults, so each test resets them first.
 */
#include "web/view/ContentDispatchChooser.h"

#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Launching other programs is not possible here: the applications are recorded.
struct Apps : ContentDispatchChooser::Applications {
    std::optional<std::string> name = std::string("Mailer");
    std::vector<std::string> opened;
    std::optional<std::string> applicationNameForURL(const std::string&) override { return name; }
    bool openURL(const std::string& url) override { opened.push_back(url); return true; }
};

// Answer 1 opens the address and 2 cancels. The box must arrive unchecked at each question; check
// is what the user leaves it at.
struct Questions : ContentDispatchChooser::Questions {
    int answer = 1;
    bool check = false;
    int asked = 0, told = 0;
    std::string title, text, button1, checkMessage;
    void tellNoHandler(const std::string& t, const std::string& x, void*) override { ++told; title = t; text = x; }
    int confirm(const std::string& t, const std::string& x, const std::string& b1, const std::string&,
                const std::string& c, bool& checked, void*) override
    {
        ++asked;
        title = t;
        text = x;
        button1 = b1;
        checkMessage = c;
        EXPECT_FALSE(checked);
        checked = check;
        return answer;
    }
};

} // namespace

TEST(ContentDispatchChooser, AsksThenRemembersOnlyWhenOpened)
{
    UserDefaults::resetStandard();
    Apps apps;
    Questions questions;
    ContentDispatchChooser chooser(apps, &questions);

    // Cancelled with the box checked: nothing opened, nothing remembered.
    questions.answer = 2;
    questions.check = true;
    // The uppercase scheme must still be shown as “mailto:” in the text of the checkbox.
    chooser.openExternalURL("MAILTO:ann@example.com", nullptr);
    EXPECT_EQ(questions.asked, 1);
    EXPECT_TRUE(apps.opened.empty());
    EXPECT_EQ(questions.title, "Open this address in Mailer?");
    EXPECT_EQ(questions.button1, "Open Mailer");
    EXPECT_NE(questions.checkMessage.find("“mailto:”"), std::string::npos);
    EXPECT_TRUE(UserDefaults::standard().arrayForKey("ExternalSchemesOpenedWithoutAsking").empty());

    // Opened with the box checked: the scheme is remembered in lowercase...
    questions.answer = 1;
    chooser.openExternalURL("mailto:ann@example.com", nullptr);
    EXPECT_EQ(apps.opened.size(), 1u);
    EXPECT_EQ(UserDefaults::standard().arrayForKey("ExternalSchemesOpenedWithoutAsking"), Array{Value("mailto")});

    // ...and opens without a question from then on.
    chooser.openExternalURL("mailto:bob@example.com", nullptr);
    // The two questions are the cancelled one and the accepted one; the third address opened
    // without adding to them.
    EXPECT_EQ(questions.asked, 2);
    EXPECT_EQ(apps.opened.back(), "mailto:bob@example.com");
}

TEST(ContentDispatchChooser, TellsWhenNoApplicationHandlesTheScheme)
{
    UserDefaults::resetStandard();
    Apps apps;
    // No application name means nothing handles the scheme, so the user is told instead of asked.
    apps.name.reset();
    Questions questions;
    ContentDispatchChooser chooser(apps, &questions);
    chooser.openExternalURL("weird:thing", nullptr);
    EXPECT_EQ(questions.told, 1);
    EXPECT_EQ(questions.asked, 0);
    EXPECT_TRUE(apps.opened.empty());
    EXPECT_NE(questions.text.find("“weird:”"), std::string::npos);
}
