/*
 * Pins down the naming rules for saving a page: how a title becomes a file name, when an extension
 * is replaced, which formats are offered and which schemes have their source fetched again.
 */
#include "web/capture/QVSaveFormat.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(QVSaveFormat, ProposesNamesAndSwapsOnlyItsOwnExtensions)
{
    EXPECT_EQ(QVSaveFormat::proposedName("A/B/C"), "A:B:C");
    EXPECT_EQ(QVSaveFormat::proposedName(""), "Untitled");
    // An extension is swapped only if it belongs to a save format, in whatever case: page.HTML
    // becomes page.webarchive, but report.pdf keeps its ending and gains .txt. In .html nothing
    // stands before the dot, so all of it counts as the name.
    struct Case {
        const char* name;
        QVSaveFormat::Format format;
        const char* result;
    } cases[] = {
        {"Untitled", QVSaveFormat::WebArchive, "Untitled.webarchive"},
        {"page.html", QVSaveFormat::Text, "page.txt"},
        {"page.HTML", QVSaveFormat::WebArchive, "page.webarchive"},
        {"page.txt", QVSaveFormat::PageSource, "page.html"},
        {"report.pdf", QVSaveFormat::Text, "report.pdf.txt"},
        {"v1.2 notes", QVSaveFormat::PageSource, "v1.2 notes.html"},
        {".html", QVSaveFormat::Text, ".html.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVSaveFormat::nameForFormat(c.name, c.format), c.result) << c.name;
    EXPECT_EQ(QVSaveFormat::formats(true), (std::vector<QVSaveFormat::Format>{QVSaveFormat::PageSource, QVSaveFormat::Text}));
    EXPECT_EQ(QVSaveFormat::formats(false).front(), QVSaveFormat::WebArchive);
    for (const char* s : {"http", "https", "file", "data", "blob"})
        EXPECT_TRUE(QVSaveFormat::refetchesSourceForScheme(s)) << s;
    EXPECT_FALSE(QVSaveFormat::refetchesSourceForScheme("about"));
    EXPECT_FALSE(QVSaveFormat::refetchesSourceForScheme("x-orvane-about"));
}
