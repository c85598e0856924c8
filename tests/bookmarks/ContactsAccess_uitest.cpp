// The contacts question through the real alert and folder panel (answered by
// their hooks): asked once, the answer and the folder remembered; a refusal is
// told with its texts afterwards.

#include "BookmarkTestSupport.h"

#include "bookmarks/QVContactsAccess.h"
#include "bookmarks/ui/ContactsAccessRequest.h"
#include "toolkit/ui/AlertController.h"
#include "toolkit/ui/FilePanel.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Both dialogs are replaced by hooks that record what was asked and answer at once, so request()
// runs the real flow without a user. Tests steer it through alertAnswer and folder and then check
// alerts and panels.
class ContactsAccessTest : public BookmarkTest {
protected:
    void SetUp() override
    {
        BookmarkTest::SetUp();
        AlertController::setAnswerHook([this](const AlertPanel& panel) -> std::optional<int> {
            alerts.push_back(panel.identifier() + ": " + panel.title() + " / " + panel.message() + " [" +
                             panel.buttonTitles().front() + "]");
            return alertAnswer;
        });
        FilePanel::setAnswerHook([this](const FilePanelRequest& request)
                                     -> std::optional<std::optional<FilePanelAnswer>> {
            EXPECT_EQ(request.kind, FilePanelRequest::Kind::Folder);
            ++panels;
            // An empty folder is still wrapped in an engaged outer optional, so the hook has
            // answered: the panel closed with nothing chosen.
            return folder;
        });
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they must be gone before it is destroyed.
        AlertController::setAnswerHook(nullptr);
        FilePanel::setAnswerHook(nullptr);
        BookmarkTest::TearDown();
    }
    std::optional<bool> request()
    {
        std::optional<bool> granted;
        requestContactsAccessForWindow(nullptr, [&](bool ok) { granted = ok; });
        // The answer may arrive from a later turn of the loop. If none comes within the limit, the
        // result stays empty, which equals neither true nor false, so either expectation fails.
        RunLoop::runUntil([&] { return granted.has_value(); }, 10);
        return granted;
    }

    int alertAnswer = 1;
    std::optional<FilePanelAnswer> folder;
    int panels = 0;
    std::vector<std::string> alerts;
};

TEST_F(ContactsAccessTest, AllowedOnceWithAFolder)
{
    folder = FilePanelAnswer{homeDir(), 0};
    EXPECT_EQ(request(), true);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind("ContactsAccessAsk: ", 0), 0u) << alerts[0];
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(QVContactsAccess::contactsFolder(), homeDir());
    // Remembered: no question the second time.
    EXPECT_EQ(request(), true);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(panels, 1);
}

TEST_F(ContactsAccessTest, NoFolderChosenAsksAgainAndRefusalIsTold)
{
    // The alert is accepted but folder is empty, so nothing is granted and the status stays open
    // for another question.
    EXPECT_EQ(request(), false);
    EXPECT_EQ(QVContactsAccess::authorizationStatus(), ContactsAuthorizationStatus::NotDetermined);
    alertAnswer = 0; // Don't Allow
    EXPECT_EQ(request(), false);
    EXPECT_EQ(QVContactsAccess::authorizationStatus(), ContactsAuthorizationStatus::Denied);
    // Still the one panel from the first request: a refused alert never leads to the folder panel.
    EXPECT_EQ(panels, 1);
    alertAnswer = 1;
    // The answer 1 no longer grants anything, because the stored refusal turns this third alert
    // into the notice.
    EXPECT_EQ(request(), false);
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[2], "ContactsAccessUnavailable: Contacts access is unavailable / " +
                             QVContactsAccess::unavailableInformativeText() + " [OK]");
}

} // namespace
