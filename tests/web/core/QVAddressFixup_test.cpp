/*
 * Checks both directions between what a user types and what is loaded. Typed text is trimmed, told
 * apart as address, path or search, and completed to a URL; the display form turns the internal
 * scheme back into about:. Referer and scheme checks follow. Schemes can be registered at run
 * time, and that state is held outside any object.
 */
#include "web/core/QVAddressFixup.h"

#include <gtest/gtest.h>

#include <pthread.h>

using namespace orvane;

namespace {

// The home directory is fixed so that ~ expands alike on every machine, and a missing result
// becomes text that no expected URL equals.
std::string fix(const std::string& text, bool keyword = false)
{
    auto url = QVAddressFixup::loadableURLForURI(text, keyword, "/home/u");
    return url ? url->absoluteString() : "(none)";
}

} // namespace

TEST(QVAddressFixup, TypedTextBecomesLoadableURL)
{
    // The part before a colon is not taken as a scheme when a port follows, as in localhost:8080.
    // The keyword flag sends text that is no address to the search: word becomes a query with it
    // and a host without it. A space makes even a.b c a query. Plus signs and ampersands are
    // percent-encoded because they have meanings of their own in a query string.
    struct Case {
        const char* text;
        bool keyword;
        const char* expected;
    } cases[] = {
        {"", false, "(none)"},
        {"   \n", false, "(none)"},
        {"About:Credits", false, "x-orvane-about:Credits"},
        {"about:blank", false, "about:blank"},
        {"ABOUT:BLANK", false, "ABOUT:BLANK"},
        {"about:blankish", false, "about:blankish"},
        {"  http://example.com/a  ", false, "http://example.com/a"},
        {" \xC2\xA0\t\xE2\x80\xA8 example.com \xE2\x80\xA9\xC2\xA0\n", false, "https://example.com"},
        {"HTTPS://Example.com/", false, "HTTPS://Example.com/"},
        {"/tmp/a b.html", false, "file:///tmp/a%20b.html"},
        {"~/page.html", false, "file:///home/u/page.html"},
        {"localhost:8080", false, "http://localhost:8080"},
        {"localhost:8080/x", true, "http://localhost:8080/x"},
        {"example.com:8443/path?q=1", false, "https://example.com:8443/path?q=1"},
        {"[::1]:8080", false, "http://[::1]:8080"},
        {"127.0.0.1:3000", false, "http://127.0.0.1:3000"},
        {"10.0.0.1", false, "https://10.0.0.1"},
        {"mailto:someone@example.com", false, "mailto:someone@example.com"},
        {"javascript:alert(1)", false, "javascript:alert(1)"},
        {"view-source:http://a.b/", false, "view-source:http://a.b/"},
        {"data:text/plain,hi", false, "data:text/plain,hi"},
        // A scheme-like word that is no known scheme is not taken as one ("bar" is no port).
        {"foo:bar", false, "(none)"},
        {"word", true, "https://duckduckgo.com/?q=word"},
        {"word", false, "https://word"},
        {"two words", true, "https://duckduckgo.com/?q=two%20words"},
        {"c++ & more", true, "https://duckduckgo.com/?q=c%2B%2B%20%26%20more"},
        {"two words", false, "https://two%20words"},
        {"a.b c", true, "https://duckduckgo.com/?q=a.b%20c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fix(c.text, c.keyword), c.expected) << "text: '" << c.text << "' keyword " << c.keyword;
}

TEST(QVAddressFixup, LongPastedTextWithWhiteSpaceOfEveryKindGivesItsAddress)
{
    // Half a megabyte pasted into the address field: ASCII spaces and no-break
    // spaces taking turns around the address. The fix-up runs on a thread with a
    // small stack: it must not need a level of its own for each run of white space.
    std::string blanks;
    // Each side gets 50,000 one-byte spaces and 50,000 two-byte no-break spaces, which makes
    // 100,000 runs of one character.
    for (int i = 0; i < 100000; ++i)
        blanks += i % 2 ? " " : "\xC2\xA0";
    struct Work {
        std::string text;
        std::string result;
    } work{blanks + "example.com/pasted" + blanks, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 256 KiB shared among 100,000 runs is under three bytes each, so a stack frame for every run
    // cannot fit.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // pthread_create takes a plain function pointer, so the lambda captures nothing and reaches
    // text and result through its argument. The join below must come before the result is read and
    // before work goes out of scope.
    ASSERT_EQ(0, pthread_create(&thread, &attributes, [](void* w) -> void* {
        auto* work = static_cast<Work*>(w);
        work->result = fix(work->text);
        return nullptr;
    }, &work));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ("https://example.com/pasted", work.result);
}

TEST(QVAddressFixup, AddressWithoutSchemeUsesHttpOnlyForLocalHosts)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"example.com/x", "https://example.com/x"},
        {"localhost:8080/x", "http://localhost:8080/x"},
        {"app.localhost", "http://app.localhost"},
        {"127.0.0.1:3000", "http://127.0.0.1:3000"},
        {"127.1.2.3", "http://127.1.2.3"},
        {"[::1]:8080", "http://[::1]:8080"},
        {"10.0.0.1", "https://10.0.0.1"},
        {"128.0.0.1", "https://128.0.0.1"},
    };
    for (const auto& c : cases) {
        auto url = QVAddressFixup::URLForAddressWithoutScheme(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->absoluteString(), c.expected) << c.text;
    }
}

TEST(QVAddressFixup, DisplayFormShowsInternalSchemeAsAbout)
{
    EXPECT_EQ(QVAddressFixup::displayURIForURL(std::nullopt), "");
    EXPECT_EQ(QVAddressFixup::displayURIForURL(std::string("x-orvane-about:Credits")), "about:Credits");
    EXPECT_EQ(QVAddressFixup::displayURIForURL(std::string("about:blank")), "about:blank");
    // Only a scheme at the very start is rewritten; the same word inside a host or behind
    // view-source: stays.
    EXPECT_EQ(QVAddressFixup::displayURIForURL(std::string("http://x-orvane-about.example/")), "http://x-orvane-about.example/");
    EXPECT_EQ(QVAddressFixup::displayURIForURL(std::string("view-source:x-orvane-about:credits")), "view-source:x-orvane-about:credits");
}

TEST(QVAddressFixup, RefererOnlyFromHttpWithoutCredentialsOrFragment)
{
    EXPECT_FALSE(QVAddressFixup::refererForLoad(std::nullopt));
    EXPECT_FALSE(QVAddressFixup::refererForLoad(std::string("")));
    EXPECT_FALSE(QVAddressFixup::refererForLoad(std::string("ftp://files.example/x")));
    EXPECT_FALSE(QVAddressFixup::refererForLoad(std::string("file:///etc/passwd")));
    // No host, and a path that would read as one: no address can be written of it.
    EXPECT_FALSE(QVAddressFixup::refererForLoad(std::string("HTTP:/..//localhost:8080/x")));
    // User, password and fragment go, while the port and the query stay.
    EXPECT_EQ(QVAddressFixup::refererForLoad(std::string("https://user:pw@a.example:8443/p?q=1#frag")), "https://a.example:8443/p?q=1");
    EXPECT_EQ(QVAddressFixup::refererForLoad(std::string("http://a.example/")), "http://a.example/");
}

TEST(QVAddressFixup, SchemesWebKitServes)
{
    EXPECT_TRUE(QVAddressFixup::isSchemeHandledByWebKit("https"));
    EXPECT_TRUE(QVAddressFixup::isSchemeHandledByWebKit("blob"));
    EXPECT_FALSE(QVAddressFixup::isSchemeHandledByWebKit("mailto"));
    EXPECT_FALSE(QVAddressFixup::isSchemeHandledByWebKit("x-orvane-about"));
    EXPECT_TRUE(QVAddressFixup::isInternalScheme("view-source"));
    // Registered in mixed case and then found in lower case, so the spelling used to register does
    // not matter.
    QVAddressFixup::registerWebKitScheme("X-Orvane-Saved");
    EXPECT_TRUE(QVAddressFixup::isSchemeHandledByWebKit("x-orvane-saved"));
}
