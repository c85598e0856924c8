/*
 * Feeds four persistence problem dictionaries to ProfileProblemMessage::forProblem and checks the
 * title key, the words in the text and whether a retry is offered. The keys present decide the
 * message: "recovered" stands for a used backup, "error" with "read" for a failed read, and
 * "error" alone for a failed save.
 */
#include "app/ProfileProblemMessage.h"

#include "profile/ProfilePersistence.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(ProfileProblemMessage, SaysWhichFileWhatIsUsedInsteadAndWhereTheDamagedCopyIs)
{
    const std::string path = "/p/bookmarks.plist";
    const std::string copy = "/p/bookmarks.plist.corrupt-1234";
    auto info = [&](std::initializer_list<std::pair<const std::string, Value>> more) {
        Value v = Value::dictionary(more);
        v.set(kProfilePersistencePathKey, path);
        return v;
    };
    Value error = ProfilePersistence::errorDictionary(Error(Error::kCocoaDomain, 259, "damaged"));
    struct Case {
        const char* name;
        Value info;
        const char* key;
        // Fragments that must appear somewhere in the informative text; the wording around them is
        // free to change.
        std::vector<std::string> mentions;
        bool retry;
    } cases[] = {
        {"backup used", info({{"recovered", true}, {"read", true}, {"damagedCopy", copy}}), "ProfileRecoveredTitle",
         {path, "backup", copy}, false},
        {"defaults used", info({{"error", error}, {"read", true}, {"damagedCopy", copy}}), "ProfileReadFailedTitle",
         {path, "default", copy}, false},
        {"unreadable, left in place", info({{"error", error}, {"read", true}}), "ProfileReadFailedTitle",
         {path, "default", "left as it is"}, false},
        {"save failed", info({{"error", error}}), "ProfileSaveFailedTitle", {path}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = ProfileProblemMessage::forProblem(c.info, true);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->messageKey, c.key);
        EXPECT_EQ(m->offersRetry, c.retry);
        for (const auto& words : c.mentions)
            EXPECT_NE(m->informativeText.find(words), std::string::npos) << words << " in: " << m->informativeText;
        // Only the save failure may have "saved" in its headline, and only it offers a retry, so
        // the retry flag serves as the expected answer here too.
        EXPECT_EQ(m->message.find("saved") != std::string::npos, c.retry) << m->message;
    }
    // A read problem is told even once a later save has mended the file; a save
    // failure only while it lasts.
    EXPECT_TRUE(ProfileProblemMessage::forProblem(cases[1].info, false));
    EXPECT_FALSE(ProfileProblemMessage::forProblem(cases[3].info, false));
}
