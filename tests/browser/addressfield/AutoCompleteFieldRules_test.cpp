// Row stepping, inline completion, pasted-text cleaning, the popup's frames and
// the icon strip of the completing address field.
#include "browser/addressfield/AutoCompleteFieldRules.h"

#include <gtest/gtest.h>

using namespace orvane;
using R = AutoCompleteFieldRules;

TEST(AutoCompleteFieldRules, StepsThroughRowsAndBackToTheTypedText)
{
    struct Case {
        long selected, step, rows, expected;
    } cases[] = {
        {-1, 1, 5, 0},  {0, 1, 5, 1},   {4, 1, 5, 4},   // Down on the last row stays
        {-1, -1, 5, 4}, {0, -1, 5, -1}, {3, -1, 5, 2},  // Up from none: the last; from the first: the typed text
        {2, -5, 5, 0},  {2, 9, 5, 4},   {4, 2, 5, 0},   // past either end
        {0, 0, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(R::rowForStep(c.selected, c.step, c.rows), c.expected) << c.selected << " " << c.step;
}

TEST(AutoCompleteFieldRules, CompletesBehindTheSchemeUnlessTypedWithIt)
{
    struct Case {
        const char* typed;
        const char* url;
        std::optional<std::string> rest;
    } cases[] = {
        {"exa", "http://example.org/", "mple.org/"},
        {"EXA", "http://example.org/", "mple.org/"},           // the typed case stays the user's; the rest is the address's
        {"ht", "http://example.org/", std::nullopt},           // never inside the scheme
        {"ht", "http://example.org/html", "ml"},               // later in the address
        {"http://ex", "http://example.org/", "ample.org/"},    // with its own scheme: from the start
        {"https://ex", "http://example.org/", std::nullopt},
        {"org/", "http://example.org/", ""},
        {"zzz", "http://example.org/", std::nullopt},
        {"bü", "http://bücher.example/", "cher.example/"},     // not a URL: searched from the start
    };
    for (const Case& c : cases)
        EXPECT_EQ(R::completionAfterTypedText(c.typed, c.url), c.rest) << c.typed << " in " << c.url;
}

TEST(AutoCompleteFieldRules, CleansPastedAddressesAndText)
{
    struct Case {
        const char* pasted;
        const char* cleaned;
    } cases[] = {
        {"http://exa\nmple.org/a b", "http://example.org/ab"},
        {"  two\twords\r\nand more \n", "two words and more"},
        {"javascript:alert( 1 )", "javascript:alert( 1 )"},
        {"data:text/plain,a b://c", "data:text/plain,a b://c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(R::cleanPastedText(c.pasted), c.cleaned) << c.pasted;
}

TEST(AutoCompleteFieldRules, AltReturnDownloadsATypedAddress)
{
    EXPECT_EQ(R::downloadAddressForTypedText("https://example.org/file.zip"), "https://example.org/file.zip");
    EXPECT_EQ(R::downloadAddressForTypedText("example.org/file.zip"), "https://example.org/file.zip");
    EXPECT_EQ(R::downloadAddressForTypedText("localhost:8080/a"), "http://localhost:8080/a");
    EXPECT_EQ(R::downloadAddressForTypedText("two words"), "https://two%20words");
    EXPECT_EQ(R::downloadAddressForTypedText("a b://"), std::nullopt);
    EXPECT_EQ(R::downloadAddressForTypedText(""), std::nullopt);
}

TEST(AutoCompleteFieldRules, PopupAndIconStripGeometry)
{
    auto f = R::popupFrames(400, 18, 10);
    EXPECT_EQ(f.containerWidth, 398);
    EXPECT_EQ(f.containerHeight, 10 * (18 + 2) + 10);
    EXPECT_EQ(f.tableY, 5);
    EXPECT_EQ(f.tableHeight, 200);

    auto none = R::iconStrip(300, false, false);
    EXPECT_EQ(none.x, 299);
    EXPECT_EQ(none.width, 0);
    auto lock = R::iconStrip(300, false, true, 14, 10);
    EXPECT_EQ(lock.width, 22);
    EXPECT_EQ(lock.secureX, 2 + 5); // a narrow image is centred in its slot
    auto both = R::iconStrip(300, true, true);
    EXPECT_EQ(both.width, 42);
    EXPECT_EQ(both.x, 300 - 40 - 3);
    EXPECT_EQ(both.feedX, 5);
    EXPECT_EQ(both.secureX, 25);
    EXPECT_EQ(R::textAreaWidth(300, both), 300 - 19 - 42);
}
