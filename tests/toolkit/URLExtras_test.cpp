#include "platform/PropertyList.h"
#include "toolkit/URLExtras.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(URLUtils, StrictParsing)
{
    for (const char* good : {"http://example.com/a?b=c#d", "https://[::1]:8080/", "file:///tmp/x%20y",
                             "mailto:a@b.c", "relative/path", "x-orvane-about:blank", "http://u:p@h:80/"})
        EXPECT_TRUE(URLUtils::isValidURLString(good)) << good;
    for (const char* bad : {"", "http://exa mple.com", "http://%zz", "http://x/%s", "http://exämple.com/",
                            "a#b#c", "1abc:foo", "http://h:8o/", "http://[::1/", "http://x/{}", "http://x/a\"b"})
        EXPECT_FALSE(URLUtils::isValidURLString(bad)) << bad;
    EXPECT_EQ(URLUtils::schemeOfURLString("HTTP://x"), "HTTP");
    EXPECT_FALSE(URLUtils::schemeOfURLString("example.com/x"));
    EXPECT_EQ(URLUtils::pathOfFileURL("file:///tmp/a%20b.txt"), "/tmp/a b.txt");
    EXPECT_FALSE(URLUtils::pathOfFileURL("http://x/tmp"));
    EXPECT_EQ(URLUtils::fileURLWithPath("/tmp/a b"), "file:///tmp/a%20b");
}

TEST(URLUtils, AddressWithoutScheme)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"example.com/path/page.html", "https://example.com/path/page.html"},
        {"  example.com \n", "https://example.com"},
        {"localhost:8080/x", "http://localhost:8080/x"},
        {"LOCALHOST", "http://LOCALHOST"},
        {"app.localhost/", "http://app.localhost/"},
        {"127.0.0.1:3000", "http://127.0.0.1:3000"},
        {"127.1.2.3", "http://127.1.2.3"},
        {"[::1]:8080", "http://[::1]:8080"},
        {"10.0.0.1", "https://10.0.0.1"},
        {"127.0.0.1.evil.com", "https://127.0.0.1.evil.com"},
        {"localhost.evil.com", "https://localhost.evil.com"},
        {"evil-localhost", "https://evil-localhost"},
        {"[::2]", "https://[::2]"},
        {"example.com/a b#c", "https://example.com/a%20b%23c"},
        {"example.com/é", "https://example.com/%C3%A9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLUtils::URLForAddressWithoutScheme(c.in), std::optional<std::string>(c.out)) << c.in;
    EXPECT_FALSE(URLUtils::URLForAddressWithoutScheme("host:notaport"));
}

TEST(URLUtils, TellsAddressesFromSearchWords)
{
    for (const char* yes : {"~/file", "/usr/share", "mailto:x", "JavaScript:void(0)", "example.com", "localhost",
                            "myhost:8080", "[::1]", "10.0.0.1", "x://y", "  example.com/path  ", "view-source:x",
                            "x-orvane-about:config", "Localhost/path"})
        EXPECT_TRUE(URLUtils::looksLikeBrowserAddress(yes)) << yes;
    for (const char* no : {"", "   ", "two words", ".profile", "name:abc", "word", "what is example.com",
                           "a:1:2", "host:", "~file"})
        EXPECT_FALSE(URLUtils::looksLikeBrowserAddress(no)) << no;
}

TEST(URLUtils, SafeExternalAddresses)
{
    struct Case { std::string in; bool safe; };
    const Case cases[] = {
        {"http://example.com/", true},
        {"HTTP://EXAMPLE.COM/", true},
        {"https://example.com/a?b", true},
        {"ftp://files.example.com/", true},
        {"file:///tmp/x.html", true},
        {"about:blank", true},
        {"view-source:http://x/", true},
        {"/tmp/x.html", true},
        {"~/x", true},
        {"localhost:3000", true},
        {"example.com:8080", true},
        {"example.com", true},
        {"  http://example.com/  \n", true},
        // User info is kept as it is: the scheme decides.
        {"http://user:pass@example.com/", true},
        // Hostile or foreign schemes.
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {" javascript:alert(document.cookie)", false},
        {"javascript:alert(1)//http://x", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"DATA:text/html;base64,PHNjcmlwdD4=", false},
        {"vbscript:msgbox", false},
        {"mailto:someone@example.com", false},
        {"tel:123", false},
        {"x-orvane-about:config", false},
        {"blob:http://x/uuid", false},
        {"ssh://host", false},
        {"smb://host/share", false},
        {"java script:alert(1)", false},     // does not parse; "java script" before ":"
        {"javascript :alert(1)", false},
        // Control and format characters anywhere.
        {"http://exa\tmple.com", false},
        {"http://example.com/\x01", false},
        {"java\u200Bscript:alert(1)", false},
        {"http://example.com/\u202Eevil", false},
        {"\x7Fhttp://x", false},
        // Non-ASCII hosts do not parse as URLs; the text before ":" is then a scheme name.
        {"http://exämple.com/", false},
        {"exämple.com", true},
        {"", false},
        {"   \n", false},
        {std::string("http://x/\0a", 11), false},
        {"http://x/\xFF\xFE", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(URLUtils::isSafeExternalBrowserURLString(std::string_view(c.in)), c.safe) << c.in;
        EXPECT_EQ(URLUtils::isSafeExternalBrowserURLString(Value(c.in)), c.safe) << c.in;
    }
    EXPECT_FALSE(URLUtils::isSafeExternalBrowserURLString(Value(42)));
    EXPECT_FALSE(URLUtils::isSafeExternalBrowserURLString(Value()));

    // Hosts in other letters are checked in their ASCII form: safe then, unless
    // something else about the address is not.
    struct Host {
        std::string in, out;
        bool safe;
    } hosts[] = {
        {"http://exämple.com/path?q=1", "http://xn--exmple-cua.com/path?q=1", true},
        {"https://user@bücher.de:8443/x", "https://user@xn--bcher-kva.de:8443/x", true},
        {"http://b%C3%BCcher.de/", "http://xn--bcher-kva.de/", true},
        {"bücher.de/x", "xn--bcher-kva.de/x", true},
        {"http://example.com/", "http://example.com/", true},
        {"http://[::1]:8080/", "http://[::1]:8080/", true},
        {"javascript://exämple.com/%0aalert(1)", "javascript://xn--exmple-cua.com/%0aalert(1)", false},
        {"http://b%FF.de/", "http://b%FF.de/", true}, // not UTF-8: kept as it is
        {"/tmp/ä", "/tmp/ä", true},
    };
    for (const auto& h : hosts) {
        std::string ascii = URLUtils::externalURLStringWithASCIIHost(h.in);
        EXPECT_EQ(ascii, h.out) << h.in;
        EXPECT_EQ(URLUtils::isSafeExternalBrowserURLString(std::string_view(ascii)), h.safe) << h.in;
    }
    EXPECT_FALSE(URLUtils::isSafeExternalBrowserURLString(Value::array({"http://x/"})));
}

TEST(URIUtils, ValidityTests)
{
    EXPECT_TRUE(URIUtils::isValidURI("javascript:alert('a b')"));
    EXPECT_TRUE(URIUtils::isValidURI("http://search.example/?q=%s"));
    EXPECT_TRUE(URIUtils::isValidURI("HTTPS://x/%s and more"));
    EXPECT_TRUE(URIUtils::isValidURI("news:comp.lang"));
    EXPECT_FALSE(URIUtils::isValidURI("ordinary words"));
    EXPECT_FALSE(URIUtils::isValidURI(""));
    EXPECT_FALSE(URIUtils::isValidURI("example.com/path"));
    EXPECT_TRUE(URIUtils::isPotentiallyDangerousURI("DaTa:text/plain,x"));
    EXPECT_FALSE(URIUtils::isPotentiallyDangerousURI(" javascript:x"));
    EXPECT_FALSE(URIUtils::isBookmarkShortcutURI("ftp://x/%s"));
    EXPECT_FALSE(URIUtils::isBookmarkShortcutURI("http://x/"));
    EXPECT_TRUE(URIUtils::isBlankURL(""));
    EXPECT_TRUE(URIUtils::isBlankURL("about:blank"));
    EXPECT_FALSE(URIUtils::isBlankURL("about:blank#x"));
    EXPECT_FALSE(URIUtils::isBlankURL("ABOUT:BLANK"));
}

TEST(URIUtils, DisplayFormDecodesOnlyHarmlessEscapes)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"a%41", "aA"},
        {"%C3%A9", "é"},
        {"%c3%a9t%C3%A9", "été"},
        {"%F0%9F%98%80", "😀"},
        {"%20", "%20"},
        {"%2F", "%2F"},
        {"%25", "%25"},
        {"%23%3f", "%23%3f"},
        {"%E2%80%8B", "%E2%80%8B"},   // zero-width space
        {"%E2%80%AE", "%E2%80%AE"},   // right-to-left override
        {"%C2%A0", "%C2%A0"},         // no-break space
        {"%EF%BB%BF", "%EF%BB%BF"},   // byte-order mark
        {"%E2%80%81", "\u2001"},      // U+2001 is not in the kept set
        {"%00", "%00"},
        {"%0A", "%0A"},
        {"http://x/%E6%97%A5%20y", "http://x/日%20y"},
        // Malformed: the whole input back unchanged.
        {"%C3%A9%zz", "%C3%A9%zz"},
        {"abc%", "abc%"},
        {"abc%4", "abc%4"},
        {"%C3", "%C3"},
        {"%80", "%80"},
        {"%C3%28", "%C3%28"},
        {"%C3x%A9", "%C3x%A9"},
        {"%F5%80%80%80", "%F5%80%80%80"},
        {"%ED%A0%80", "%ED%A0%80"},   // an encoded surrogate
        {"%E0%80%80", "%E0%80%80"},   // overlong
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URIUtils::unescapedURI(c.in), c.out) << c.in;
}

TEST(URIUtils, EncodesQueryParameters)
{
    EXPECT_EQ(URIUtils::stringByEncodingURLParameter(" &=/é"), "%20%26%3D%2F%C3%A9");
    EXPECT_EQ(URIUtils::stringByEncodingURLParameter("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(URIUtils::stringByEncodingURLParameter("a+b%c?#"), "a%2Bb%25c%3F%23");
}

// ---- link files

namespace {

void put32(std::string& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b += char((v >> s) & 0xFF);
}
void put16(std::string& b, uint16_t v)
{
    b += char(v >> 8);
    b += char(v & 0xFF);
}

// A resource fork holding the given resources of type 'url '; each (id, text).
std::string makeFork(const std::vector<std::pair<int16_t, std::string>>& resources, const char* type = "url ")
{
    std::string data;
    std::vector<uint32_t> offsets;
    for (const auto& r : resources) {
        offsets.push_back(uint32_t(data.size()));
        put32(data, uint32_t(r.second.size()));
        data += r.second;
    }
    std::string map(24, '\0');
    put16(map, 28); // type list offset
    put16(map, 0);  // name list offset (unused)
    // type list
    put16(map, 0);  // one type
    map += type;
    put16(map, uint16_t(resources.size() - 1));
    put16(map, 2 + 8); // reference list, from the type list start
    for (std::size_t i = 0; i < resources.size(); ++i) {
        put16(map, uint16_t(resources[i].first));
        put16(map, 0xFFFF);                         // no name
        map += char(0);                             // attributes
        map += char((offsets[i] >> 16) & 0xFF);     // 24-bit data offset
        map += char((offsets[i] >> 8) & 0xFF);
        map += char(offsets[i] & 0xFF);
        put32(map, 0);
    }
    std::string fork;
    const uint32_t dataOffset = 256;
    put32(fork, dataOffset);
    put32(fork, dataOffset + uint32_t(data.size()));
    put32(fork, uint32_t(data.size()));
    put32(fork, uint32_t(map.size()));
    fork.resize(dataOffset, '\0');
    return fork + data + map;
}

std::string plistWithURL(const std::string& url)
{
    return *PropertyList::toXML(Value::dictionary({{"URL", url}}));
}

} // namespace

TEST(URLUtils, ReadsTheURLResourceOfAResourceFork)
{
    // "http://x.example/" then a Mac OS Roman bullet (0xA5).
    std::string fork = makeFork({{128, "http://other.example/"}, {256, "http://x.example/a\xA5"}});
    EXPECT_FALSE(URLUtils::URLFromResourceFork(fork)); // the bullet makes no URL
    fork = makeFork({{128, "http://other.example/"}, {256, "http://x.example/page"}});
    EXPECT_EQ(URLUtils::URLFromResourceFork(fork), "http://x.example/page");
    EXPECT_EQ(URLUtils::decodeMacRoman("caf\x8E"), "café");
    EXPECT_FALSE(URLUtils::URLFromResourceFork(makeFork({{128, "http://no.example/"}})));
    EXPECT_FALSE(URLUtils::URLFromResourceFork(makeFork({{256, "http://x/"}}, "TEXT")));
    EXPECT_FALSE(URLUtils::URLFromResourceFork(""));
    EXPECT_FALSE(URLUtils::URLFromResourceFork(std::string(15, '\0')));
    // Every truncation and every single corrupted byte stays inside the bytes.
    for (std::size_t n = 0; n < fork.size(); ++n)
        (void)URLUtils::URLFromResourceFork(fork.substr(0, n));
    for (std::size_t i = 0; i < fork.size(); ++i) {
        for (unsigned char v : {0x00, 0x7F, 0xFF}) {
            std::string bad = fork;
            bad[i] = char(v);
            (void)URLUtils::URLFromResourceFork(bad);
        }
    }
    // A data length that runs past the data area is refused.
    std::string overlong = fork;
    overlong[256 + 4 + 21] = char(0x7F); // first byte of the second resource's length
    EXPECT_FALSE(URLUtils::URLFromResourceFork(overlong));
}

TEST(URLUtils, ReadsLinkFiles)
{
    std::string dir = test::makeTempDir("links");
    std::string webloc = test::writeFile(dir + "/Example.webloc", plistWithURL("https://example.com/"));
    EXPECT_EQ(URLUtils::URLFromInetloc(webloc), "https://example.com/");
    EXPECT_EQ(URLUtils::URLFromPlist(webloc), "https://example.com/");
    std::string binary = dir + "/b.webloc";
    ASSERT_TRUE(PropertyList::writeFile(Value::dictionary({{"URL", "ftp://f.example/"}}), binary,
                                        PropertyList::Format::Binary));
    EXPECT_EQ(URLUtils::URLFromInetloc(binary), "ftp://f.example/");
    EXPECT_FALSE(URLUtils::URLFromPlist(test::writeFile(dir + "/n.webloc", *PropertyList::toXML(Value::dictionary({{"URL", 5}})))));
    EXPECT_FALSE(URLUtils::URLFromPlist(test::writeFile(dir + "/s.webloc", plistWithURL("not a url"))));
    EXPECT_FALSE(URLUtils::URLFromPlist(test::writeFile(dir + "/a.webloc", *PropertyList::toXML(Value::array({"URL"})))));
    EXPECT_FALSE(URLUtils::URLFromPlist(dir + "/missing.webloc"));
    EXPECT_FALSE(URLUtils::URLFromPlist(""));
    EXPECT_FALSE(URLUtils::URLFromInetloc(""));

    struct Shortcut { std::string bytes; std::optional<std::string> url; };
    const Shortcut shortcuts[] = {
        {"[InternetShortcut]\r\nURL=http://example.com/\r\n", "http://example.com/"},
        {"[DEFAULT]\nBASEURL=http://base/\n[InternetShortcut]\n\n   URL=https://x.example/a\nIconIndex=0\n",
         "https://x.example/a"},
        {"[internetshortcut]\rWorkingDirectory=C:\\\rURL=http://cr.example/\r", "http://cr.example/"},
        {"[InternetShortcut]\n[Other]\nURL=http://late.example/\n", std::nullopt},
        {"URL=http://nosection.example/\n", std::nullopt},
        {"[InternetShortcut]\nIconFile=x\n", std::nullopt},
        {"[InternetShortcut]\nURL=http://x/caf\xE9\n", std::nullopt}, // é decoded from Windows-1252 is no URL character
        {"[InternetShortcut]\nurl=http://lower.example/\n", std::nullopt},
    };
    for (const auto& s : shortcuts)
        EXPECT_EQ(URLUtils::URLFromIEURLData(s.bytes), s.url) << s.bytes;
    EXPECT_EQ(URLUtils::decodeWindows1252("\x80\x93x\x94\xE9"), "€“x”é");
    std::string url = test::writeFile(dir + "/Site.URL", shortcuts[0].bytes);
    EXPECT_EQ(URLUtils::URLFromIEURLFile(url), "http://example.com/");

    EXPECT_EQ(URLUtils::URLFromDesktopLinkData("[Desktop Entry]\nType=Link\nName=Ex\nURL=https://example.com/d\n"),
              "https://example.com/d");
    EXPECT_FALSE(URLUtils::URLFromDesktopLinkData("[Desktop Entry]\nType=Application\nExec=rm -rf /\nURL=https://x/\n"));
    EXPECT_FALSE(URLUtils::URLFromDesktopLinkData("not a key file"));
}

TEST(URLUtils, DecodesLocalFileURLsSafely)
{
    std::string dir = test::makeTempDir("decode");
    auto fileURL = [](const std::string& path) { return *URLUtils::fileURLWithPath(path); };
    std::string bookmark = test::writeFile(dir + "/b.orvanebookmark",
                                           *PropertyList::toXML(Value::dictionary({{"Name", "B"}, {"URL", "https://b.example/"}})));
    EXPECT_EQ(URLUtils::decodeLocalFileURL(fileURL(bookmark)), "https://b.example/");
    std::string shortcut = test::writeFile(dir + "/s.url", "[InternetShortcut]\nURL=http://s.example/\n");
    EXPECT_EQ(URLUtils::decodeLocalFileURL(fileURL(shortcut)), "http://s.example/");
    std::string webloc = test::writeFile(dir + "/w.WEBLOC", plistWithURL("https://w.example/"));
    EXPECT_EQ(URLUtils::decodeLocalFileURL(fileURL(webloc)), "https://w.example/");
    std::string desktop = test::writeFile(dir + "/d.desktop", "[Desktop Entry]\nType=Link\nURL=https://d.example/\n");
    EXPECT_EQ(URLUtils::decodeLocalFileURL(fileURL(desktop)), "https://d.example/");
    std::string page = test::writeFile(dir + "/page.html", "<p>");
    EXPECT_EQ(URLUtils::decodeLocalFileURL(fileURL(page)), fileURL(page));
    // A link file that points at a script address, or cannot be decoded, gives nothing.
    std::string evil = test::writeFile(dir + "/evil.webloc", plistWithURL("javascript:alert(1)"));
    EXPECT_FALSE(URLUtils::decodeLocalFileURL(fileURL(evil)));
    std::string evilShortcut = test::writeFile(dir + "/evil.url", "[InternetShortcut]\nURL=data:text/html,x\n");
    EXPECT_FALSE(URLUtils::decodeLocalFileURL(fileURL(evilShortcut)));
    std::string broken = test::writeFile(dir + "/broken.webloc", "garbage");
    EXPECT_FALSE(URLUtils::decodeLocalFileURL(fileURL(broken)));
    EXPECT_FALSE(URLUtils::decodeLocalFileURL("https://example.com/x.webloc"));
    EXPECT_FALSE(URLUtils::decodeLocalFileURL("not a url"));
}
