/*
 * Table-style checks of two sets of static rules, with no browser or network behind them. The
 * first half covers loading: which referrer a page sends, which schemes are accepted, which pages
 * may read files, and how a local file is read or refused. The second half covers the program's
 * own addresses: names of about pages, HTML escaping, view-source wrapping and decoding of source
 * bytes. The tests share no state, and only the file-reading one touches the disk, in a temporary
 * directory.
 */
#include "web/view/QVInternalSchemeRules.h"
#include "web/view/QVResourceLoadRules.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace orvane;

TEST(QVResourceLoadRules, FetchReferrer)
{
    struct Case {
        const char* page;
        const char* resource;
        // An empty optional means that no referrer is sent at all, which differs from the
        // shortened form holding just the origin.
        std::optional<std::string> expected;
    } cases[] = {
        {"https://a.example/p?q#f", "http://a.example/i.png", std::nullopt},                 // https to http: none
        {"https://u:pw@a.example/p?q=1#f", "https://a.example/i.png", "https://a.example/p?q=1"}, // same origin: full
        {"https://a.example/p?q=1", "https://b.example/i.png", "https://a.example/"},         // other host: origin only
        {"http://a.example:8080/p", "http://a.example/i.png", "http://a.example:8080/"},      // other port
        {"https://a.example:443/p", "https://a.example/i.png", "https://a.example:443/"},     // explicit default port differs
        {"file:///tmp/p.html", "http://a.example/i.png", std::nullopt},
        {"x-orvane-about:credits", "https://a.example/", std::nullopt},
    };
    // The rows share this one expectation, so the printed pair is what identifies a failing row.
    for (const auto& c : cases)
        EXPECT_EQ(QVResourceLoadRules::fetchReferrer(c.page, c.resource), c.expected) << c.page << " -> " << c.resource;
}

TEST(QVResourceLoadRules, SchemesAndTheLocalFileRule)
{
    for (const char* s : {"http", "https", "file", "data", "blob"})
        EXPECT_TRUE(QVResourceLoadRules::isAcceptedScheme(s)) << s;
    // The program's own schemes are refused here along with foreign ones, and so is an empty
    // scheme.
    for (const char* s : {"ftp", "javascript", "x-orvane-about", "view-source", ""})
        EXPECT_FALSE(QVResourceLoadRules::isAcceptedScheme(s)) << s;
    EXPECT_TRUE(QVResourceLoadRules::mayReadFile(std::string("file:///home/u/page.html")));
    EXPECT_FALSE(QVResourceLoadRules::mayReadFile(std::string("https://a.example/")));
    // A page without an address counts as not local, so it gets no file access.
    EXPECT_FALSE(QVResourceLoadRules::mayReadFile(std::nullopt));
}

TEST(QVResourceLoadRules, LocalFileReads)
{
    std::string dir = test::makeTempDir("files");
    // The explicit length keeps the bytes after the NUL: 3 + 1 + 3 = 7. Built from the bare
    // literal, the string would stop at "abc" and the size check below would fail.
    std::string small = test::writeFile(dir + "/small.bin", std::string("abc\0def", 7));
    Data data;
    Error error;
    ASSERT_TRUE(QVResourceLoadRules::readLocalFile(small, data, &error));
    EXPECT_EQ(data.size(), 7u);

    // A directory fails with the same domain and code that an oversized file gets, not with a
    // POSIX error.
    EXPECT_FALSE(QVResourceLoadRules::readLocalFile(dir, data, &error));
    EXPECT_EQ(error.domain, "NSURLErrorDomain");
    EXPECT_EQ(error.code, -1103);

    // A sparse file just over 64 MiB.
    std::string big = dir + "/big.bin";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so the size limit is tested without filling
    // the disk.
    ASSERT_EQ(ftruncate(fd, off_t(QVResourceLoadRules::kMaxFileSize + 1)), 0);
    close(fd);
    EXPECT_FALSE(QVResourceLoadRules::readLocalFile(big, data, &error));
    EXPECT_EQ(error.code, -1103);
    // Shrinking the same file by one byte shows that the limit is inclusive: kMaxFileSize is read,
    // kMaxFileSize + 1 is refused.
    fd = open(big.c_str(), O_WRONLY);
    ASSERT_EQ(ftruncate(fd, off_t(QVResourceLoadRules::kMaxFileSize)), 0);
    close(fd);
    EXPECT_TRUE(QVResourceLoadRules::readLocalFile(big, data, &error));

    // A missing file reports the system's own error domain, so callers can tell it from a refusal
    // by these rules.
    EXPECT_FALSE(QVResourceLoadRules::readLocalFile(dir + "/missing", data, &error));
    EXPECT_EQ(error.domain, Error::kPOSIXDomain);
}

TEST(QVInternalSchemeRules, AboutPagesAndEscaping)
{
    // Lookup ignores case and takes both spellings of licence, while an unknown name such as
    // "blank" gives no resource.
    EXPECT_EQ(QVInternalSchemeRules::aboutResourceForPath("Credits"), "AboutCredits");
    EXPECT_EQ(QVInternalSchemeRules::aboutResourceForPath("credits"), "AboutCredits");
    EXPECT_EQ(QVInternalSchemeRules::aboutResourceForPath("licence"), "AboutLicense");
    EXPECT_EQ(QVInternalSchemeRules::aboutResourceForPath("LICENSE"), "AboutLicense");
    EXPECT_EQ(QVInternalSchemeRules::aboutResourceForPath("Help"), "OrvaneHelp");
    EXPECT_FALSE(QVInternalSchemeRules::aboutResourceForPath("blank"));
    // The path keeps its case here; folding is left to aboutResourceForPath.
    EXPECT_EQ(QVInternalSchemeRules::aboutPath("x-orvane-about:Credits"), "Credits");
    // The ampersand must not be escaped after the other characters, or "<" would end up as
    // "&amp;lt;". The apostrophe passes through unchanged.
    EXPECT_EQ(QVInternalSchemeRules::escapedHTMLString(std::string("a&<b>\"</pre>'")), "a&amp;&lt;b&gt;&quot;&lt;/pre&gt;'");
    EXPECT_EQ(QVInternalSchemeRules::escapedHTMLString(std::nullopt), "");
}

TEST(QVInternalSchemeRules, ViewSourceAddresses)
{
    EXPECT_EQ(QVInternalSchemeRules::viewSourceInnerURL("view-source:http://a.example/p?q"), "http://a.example/p?q");
    // Only one level of view-source is unwrapped; a nested one gives no inner address.
    EXPECT_FALSE(QVInternalSchemeRules::viewSourceInnerURL("view-source:view-source:http://a.example/"));
    EXPECT_FALSE(QVInternalSchemeRules::viewSourceInnerURL("view-source:not a url"));
    EXPECT_FALSE(QVInternalSchemeRules::viewSourceInnerURL("view-source:"));
    // The source holds its own "</pre>", which must come out escaped or it would close the wrapper
    // early.
    std::string html = QVInternalSchemeRules::viewSourceHTML("view-source:http://a/<x>", "<p>hi</pre></p>");
    EXPECT_NE(html.find("<title>view-source:http://a/&lt;x&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("<pre>&lt;p&gt;hi&lt;/pre&gt;&lt;/p&gt;</pre>"), std::string::npos);
}

TEST(QVInternalSchemeRules, SourceDecoding)
{
    // The same two characters in both encodings: the accented letter is C3 A9 in UTF-8 and the
    // single byte E9 in Latin-1. The result is UTF-8 in either case.
    Data utf8{'c', 0xC3, 0xA9};
    Data latin1{'c', 0xE9};
    EXPECT_EQ(QVInternalSchemeRules::decodeSource(utf8, ""), "c\xC3\xA9");
    EXPECT_EQ(QVInternalSchemeRules::decodeSource(latin1, ""), "c\xC3\xA9");        // not UTF-8: Latin-1
    // An unknown charset name ends in the same result as an empty one instead of failing.
    EXPECT_EQ(QVInternalSchemeRules::decodeSource(latin1, "no-such-set"), "c\xC3\xA9");
    EXPECT_EQ(QVInternalSchemeRules::decodeSource(latin1, "ISO-8859-1"), "c\xC3\xA9");
    EXPECT_EQ(QVInternalSchemeRules::decodeSource(utf8, "utf-8"), "c\xC3\xA9");
}
