// The spelling language the program checks in, chosen from the user's locale
// names and the installed dictionaries: WebKit's checker is handed the same one,
// so a word it underlines is one the program offers guesses for.
#include "web/view/SpellChecker.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;

TEST(SpellChecker, ThePreferredLanguageIsTheUsersThenEnglishThenAnyInstalledOne)
{
    struct Case {
        std::vector<std::string> locale, installed;
        std::string language;
    };
    const Case cases[] = {
        {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "en_US"}, "de_DE"},
        {{"de_AT.UTF-8", "de_AT", "de", "C"}, {"de", "en_US"}, "de"},
        {{"fr_FR.UTF-8", "fr_FR", "fr", "C"}, {"de_DE", "en_US"}, "en_US"},
        {{"C.UTF-8", "C"}, {"en_GB", "en_US"}, "en_US"},
        {{"sr_RS@latin", "sr_RS", "C"}, {"sr_RS"}, "sr_RS"},
        // The C locale without an English dictionary: the first installed one,
        // as WebKit takes it when given none.
        {{"C.UTF-8", "C"}, {"de_DE", "fr_FR"}, "de_DE"},
        {{"C"}, {"en_GB"}, "en_GB"},
        {{"POSIX"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.front());
        auto exists = [&](const std::string& l) { return std::find(c.installed.begin(), c.installed.end(), l) != c.installed.end(); };
        EXPECT_EQ(SpellChecker::preferredLanguage(c.locale, c.installed, exists), c.language);
    }
}
