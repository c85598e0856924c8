// The user's documents folder as the desktop's user-dirs.dirs names it.
#include "platform/Paths.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

TEST(Paths, DocumentsFolderFromTheDesktopsUserDirs)
{
    const std::string home = homeDir();
    // Without the file the answer is empty, not an assumed default folder.
    EXPECT_EQ(Paths::documentsDir(), "") << "no user-dirs.dirs";
    struct Case {
        const char* file;
        std::string expected;
    };
    // A trailing slash is dropped, and blanks before the name are accepted. $HOME counts only as a
    // whole name: $HOMEWORK must not turn into the home folder followed by "WORK".
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", home + "/Papers"},
        {"  XDG_DOCUMENTS_DIR=\"/srv/shared docs/\"\n", "/srv/shared docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},                                   // switched off: the home folder
        {"# XDG_DOCUMENTS_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", ""}, // none named
        {"XDG_DOCUMENTS_DIR=\"relative/path\"\n", ""},                              // neither $HOME nor absolute
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/Papers\"\n", ""},
    };
    for (const Case& c : cases) {
        // Each round overwrites the same file within one process, so documentsDir has to pick up
        // the new contents on the next call.
        writeFile(Paths::userConfigDir() + "/user-dirs.dirs", c.file);
        EXPECT_EQ(Paths::documentsDir(), c.expected) << c.file;
    }
}
