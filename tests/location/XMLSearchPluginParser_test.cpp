/*
 * Checks how a search engine description turns into a name, an address with %s where the search
 * words go, and a request method. The parsing tests hand a string to a parser through one shared
 * helper, while the fetching tests send the same kind of parser to servers on the loopback
 * interface. Failures are told apart by their error code. The trickling server needs a thread of
 * its own, since a fetch holds the calling thread until it ends.
 */
#include "location/XMLSearchPluginParser.h"

#include "support/LoopbackServer.h"
#include "support/ThreadedLoopbackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace orvane;
using namespace orvane::test;

namespace {

// The outcome of one parse, copied out because the parser dies with the helper. Name, address and
// method are read even after a failure, which the entity test relies on.
struct Parsed {
    bool ok;
    // -1 after success, so a case that expects a failure code cannot pass on a parse that worked.
    // The codes met here are 1 for a failed download, 2 for an unusable description and 0 for a
    // Url whose method is post.
    long code;
    std::string name, url, method;
};

Parsed parse(const std::string& xml)
{
    // Each call gets a fresh parser, so nothing read from one description can show up in the next.
    auto parser = XMLSearchPluginParser::searchPluginParserWithMIMEType(kOpenSearchMIMEType);
    Error error;
    bool ok = parser->parseSearchPluginData(xml, &error);
    return {ok, ok ? -1 : error.code, parser->searchEngineName(), parser->searchEngineURL(),
            parser->searchEngineURLRequestMethod()};
}

// The body goes in unescaped, so callers write real markup and can leave elements out, misplace
// them or use entities.
std::string description(const std::string& body)
{
    return "<?xml version=\"1.0\"?><OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">" + body +
           "</OpenSearchDescription>";
}

} // namespace

TEST(OpenSearchParserTest, RegistryKnowsOnlyOpenSearch)
{
    EXPECT_TRUE(XMLSearchPluginParser::canParsePluginMIMEType("application/opensearchdescription+xml"));
    for (const char* type : {"text/xml", "application/xml", "text/html", ""}) {
        EXPECT_FALSE(XMLSearchPluginParser::canParsePluginMIMEType(type)) << type;
        // An unregistered type yields a result that tests false, so callers have to check it
        // before they parse with it.
        EXPECT_FALSE(XMLSearchPluginParser::searchPluginParserWithMIMEType(type)) << type;
    }
    Error e = XMLSearchPluginParser::parsingErrorWithCode(1);
    EXPECT_EQ(e.domain, "XMLSearchPluginParserErrorDomain");
    EXPECT_EQ(e.message, "The search engine description could not be downloaded.");
}

TEST(OpenSearchParserTest, FillsTemplateParameters)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // A trailing question mark makes a parameter optional: {count} becomes 20 but {count?} becomes
    // empty, and {startIndex} becomes 1 but {startIndex?} empty. {outputEncoding?} is still filled
    // with UTF-8. {unknown} vanishes, while {a} and a brace that never closes stay as written.
    for (Case c : {Case{"q={searchTerms}&n={count?}&p={startPage}&l={language}", "q=%s&n=&p=1&l=*"},
                   Case{"{searchTerms}+{searchTerms}&i={startIndex}&j={startIndex?}", "%s+%s&i=1&j="},
                   Case{"e={inputEncoding}&o={outputEncoding?}&c={count}", "e=UTF-8&o=UTF-8&c=20"},
                   Case{"x={a}&y={}&z={unknown}&w={other:ns?}&open={never", "x={a}&y={}&z=&w=&open={never"}}) {
        EXPECT_EQ(OpenSearchParser::insertValuesForParametersInURLTemplate(c.in), c.out) << c.in;
    }
}

TEST(OpenSearchParserTest, RealWorldDescriptionWithSeveralUrlElements)
{
    Parsed p = parse(readFile(dataPath("location/opensearch-encyclopedia.xml")));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.name, "Wikipedia (en)");
    // The suggestions Url's Param comes after the page's Url: it joins the address too.
    EXPECT_EQ(p.url, "https://en.wikipedia.org/w/index.php?title=Special:Search&search=%s&format=json");
    EXPECT_EQ(p.method, "get");
}

TEST(OpenSearchParserTest, ParamsAppendToTheEngineUrlOnceOneExists)
{
    // Every Param after the first qualifying Url is appended, wherever it stands;
    // one before it has no address to go to.
    struct Case {
        const char* body;
        const char* url;
    };
    // The tag stays open, so each body below starts inside the Url element and has to close it.
    const char* html = "<Url type=\"text/html\" template=\"https://s.example/find\">";
    const Case cases[] = {
        {"<Param name=\"q\" value=\"{searchTerms}\"/></Url>", "https://s.example/find?q=%s"},
        {"</Url><Param name=\"after\" value=\"1\"/>", "https://s.example/find?after=1"},
        {"</Url><Url type=\"application/rss+xml\" template=\"https://s.example/rss\"><Param name=\"rss\" value=\"2\"/></Url>",
         "https://s.example/find?rss=2"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(description(std::string("<ShortName>S</ShortName>") + html + c.body));
        EXPECT_TRUE(p.ok) << c.body;
        // Param values go through template filling too, so {searchTerms} arrives as %s. This
        // template has no query, so its first Param is joined with ?; after an existing query the
        // joint is &, as in &format=json above.
        EXPECT_EQ(p.url, c.url) << c.body;
    }
    Parsed before = parse(description(std::string("<ShortName>S</ShortName><Param name=\"early\" value=\"0\"/>") +
                                      html + "</Url>"));
    EXPECT_EQ(before.url, "https://s.example/find");

    Parsed p = parse(readFile(dataPath("location/opensearch-params.xml")));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.name, "Example Search");
    EXPECT_EQ(p.url, "https://search.example/find?q=%s&lang=&ie=UTF-8&evil=1&stray=2");
    EXPECT_EQ(p.method, "GET");
}

TEST(OpenSearchParserTest, UnusableDescriptions)
{
    struct Case {
        std::string xml;
        long code;
    };
    const std::string url = "<Url type=\"text/html\" template=\"https://s.example/?q={searchTerms}\"/>";
    // In the cut-off case the prologue and root tag take 89 characters and the ShortName element
    // 24, so a cut at 120 leaves only "<Url ty" of the Url and the document ends inside a tag.
    for (const Case& c : {
             Case{description("<ShortName>S</ShortName><Url type=\"application/rss+xml\" template=\"https://s/\"/>"), 2},
             Case{description(url), 2},                                               // no name
             Case{description("<ShortName>S</ShortName><Url type=\"text/html\"/>"), 2}, // no template
             Case{description("<ShortName>S</ShortName><Url type=\"text/html\" method=\"post\" template=\"https://s/\"/>"), 0},
             Case{description("<ShortName>S</ShortName>" + url).substr(0, 120), 2}, // cut off
             Case{"not xml at all", 2},
             Case{"", 2},
         }) {
        Parsed p = parse(c.xml);
        EXPECT_FALSE(p.ok) << c.xml;
        EXPECT_EQ(p.code, c.code) << c.xml;
    }
    // A later ShortName and a later qualifying Url win; text is not trimmed.
    Parsed p = parse(description("<ShortName>A</ShortName><ShortName> B </ShortName>" + url +
                                 "<Url type=\"text/html\" method=\"\" template=\"https://t/?q={searchTerms}\"/>"));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.name, " B ");
    EXPECT_EQ(p.url, "https://t/?q=%s");
    // The winning Url has an empty method attribute, which reads as GET just like a missing one.
    EXPECT_EQ(p.method, "GET");
}

TEST(OpenSearchParserTest, EntitiesAreNeitherLoadedNorExpanded)
{
    // Whether these files parse is left open: only the name is checked, since that is where
    // expanded text would show.
    for (const char* file : {"location/opensearch-external-entity.xml", "location/opensearch-entity-expansion.xml"}) {
        Parsed p = parse(readFile(dataPath(file)));
        EXPECT_EQ(p.name.find("lol"), std::string::npos) << file;
        EXPECT_LT(p.name.size(), 100u) << file;
        std::string host = readFile("/etc/hostname");
        // The last character is dropped as the file's closing newline. Without the guard an empty
        // host would search for an empty string, which is found at position 0, and the check would
        // fail.
        if (!host.empty())
            EXPECT_EQ(p.name.find(host.substr(0, host.size() - 1)), std::string::npos) << file;
    }
    // The predefined entities and character references still read as text.
    Parsed p = parse(description("<ShortName>A &amp; B &#x263A;</ShortName>"
                                 "<Url type=\"text/html\" template=\"https://s/?a=1&amp;q={searchTerms}\"/>"));
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.name, "A & B \xE2\x98\xBA");
    EXPECT_EQ(p.url, "https://s/?a=1&q=%s");
}

TEST(OpenSearchParserTest, FetchesOverHttpOnlyWhenTheAnswerIsUsable)
{
    std::string good = readFile(dataPath("location/opensearch-encyclopedia.xml"));
    ThreadedLoopbackServer server([&](LoopbackServer& s) {
        s.handle("/good.xml", HttpResponse{200, {}, good, "application/opensearchdescription+xml"});
        // The body is a good description, so only the 404 status can make this fetch fail.
        s.handle("/missing.xml", HttpResponse{404, {}, good});
        // A download without a single byte gives code 1, whereas the same empty text handed
        // straight to the parser gives 2.
        s.handle("/empty.xml", HttpResponse{200, {}, ""});
        // Two mebibytes of blanks hold neither a name nor a Url, and the expected code is 2, not
        // the 1 of a failed download.
        s.handle("/huge.xml", HttpResponse{200, {}, description(std::string(2 * 1024 * 1024, ' ')), "text/xml"});
        s.handle("/redirect.xml", HttpResponse::redirect("/good.xml"));
        HttpResponse slow{200, {}, good};
        // The delay has to outlast the parser's time limit, or the good body would arrive and the
        // fetch would succeed.
        slow.delaySeconds = 20;
        s.handle("/slow.xml", slow);
    });
    std::string local = writeFile(makeTempDir("plugin") + "/local.xml", good);

    struct Case {
        std::string url;
        bool allowFile;
        long code; // -1: success
    };
    // A file address works only with allowFile set, and that flag does not extend to data
    // addresses. The last case relies on nothing listening on port 1.
    for (const Case& c : {Case{server.url("/good.xml"), false, -1}, Case{server.url("/missing.xml"), false, 1},
                          Case{server.url("/empty.xml"), false, 1}, Case{server.url("/huge.xml"), false, 2},
                          Case{server.url("/redirect.xml"), false, -1}, Case{"", false, 1},
                          Case{"file://" + local, false, 1}, Case{"file://" + local, true, -1},
                          Case{"ftp://127.0.0.1/x.xml", false, 1}, Case{"data:text/xml," + good, true, 1},
                          Case{"http://127.0.0.1:1/closed.xml", false, 1}}) {
        auto parser = XMLSearchPluginParser::searchPluginParserWithMIMEType(kOpenSearchMIMEType);
        Error error;
        bool ok = parser->parseSearchPluginAtURL(c.url, &error, c.allowFile);
        EXPECT_EQ(ok ? -1 : error.code, c.code) << c.url.substr(0, 80);
        if (ok)
            EXPECT_EQ(parser->searchEngineName(), "Wikipedia (en)");
    }

    // A server that does not answer is given up after the time-out.
    auto parser = XMLSearchPluginParser::searchPluginParserWithMIMEType(kOpenSearchMIMEType);
    Error error;
    // The clock counts microseconds, hence the division by 1e6 before comparing with the limit in
    // seconds. Allowing twice the limit leaves room for a slow machine.
    gint64 start = g_get_monotonic_time();
    EXPECT_FALSE(parser->parseSearchPluginAtURL(server.url("/slow.xml"), &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_LT((g_get_monotonic_time() - start) / 1e6, 2 * XMLSearchPluginParser::kFetchTimeout);
}

namespace {

// A server that answers one request with a header promising 200 bytes and then
// sends one byte every quarter second.
struct TricklingServer {
    int listener = -1;
    int port = 0;
    // Set by the destructor and read by the server thread, so it has to be atomic.
    std::atomic<bool> stop{false};
    std::thread thread;
    TricklingServer()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves the port at 0, which lets the system pick a free one; getsockname then
        // reads back the number that url() needs.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        listen(listener, 4);
        // Started last, once the socket is listening and the port is known, because the thread
        // uses this object's fields at once.
        thread = std::thread([this] {
            int c = accept(listener, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[4096];
            (void)read(c, buf, sizeof buf);
            const char* head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 200\r\n\r\n";
            (void)write(c, head, strlen(head));
            // 200 bytes at a quarter second each make 50 seconds and match the promised length.
            // The flag is read between bytes, so the destructor waits for about one pause at most.
            for (int i = 0; i < 200 && !stop; ++i) {
                if (write(c, "<", 1) < 0)
                    break;
                g_usleep(250000);
            }
            close(c);
        });
    }
    ~TricklingServer()
    {
        // The order matters: the flag ends a running trickle, shutdown wakes a thread still
        // blocked in accept, and only then can join return. Destroying a thread that was not
        // joined would end the program.
        stop = true;
        shutdown(listener, SHUT_RDWR);
        close(listener);
        thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/trickle.xml"; }
};

} // namespace

TEST(OpenSearchParserTest, FetchIsBoundedInTotalAndRunsNoMainLoop)
{
    // A byte arrives every quarter second, so a limit that restarted with each byte would keep
    // being pushed back; only one on the whole fetch ends it in time.
    TricklingServer server;
    // Something queued on the main loop must not run while the caller waits.
    bool idleRan = false;
    // The plus sign turns the lambda into the plain function pointer that GLib takes, so the flag
    // travels as the data pointer.
    guint idle = g_idle_add(+[](gpointer ran) -> gboolean {
        *static_cast<bool*>(ran) = true;
        return G_SOURCE_REMOVE;
    }, &idleRan);
    auto parser = XMLSearchPluginParser::searchPluginParserWithMIMEType(kOpenSearchMIMEType);
    Error error;
    gint64 start = g_get_monotonic_time();
    EXPECT_FALSE(parser->parseSearchPluginAtURL(server.url(), &error));
    const double waited = double(g_get_monotonic_time() - start) / 1e6;
    EXPECT_EQ(error.code, 1);
    // The trickle would take 50 seconds; the wait ends with the time limit.
    EXPECT_LT(waited, 2 * XMLSearchPluginParser::kFetchTimeout);
    EXPECT_FALSE(idleRan);
    // The source is still queued and holds the address of idleRan, so it must go before that
    // variable leaves scope.
    g_source_remove(idle);
}
