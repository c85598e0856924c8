// Service discovery: the DNS reading of resolver answers (every read inside the
// bytes received), the address built from a peer's records (a hostile TXT path
// cannot move the host), and the numbering and notifications of services.
#include "app/NetworkServices.h"
#include "app/ServiceDNS.h"
#include "platform/RunLoop.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace orvane;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a name in DNS wire form: a length byte before each label, then the zero byte that ends
// the name. {"host", "local"} gives 4 host 5 local 0, 12 bytes. The length is cut to one byte and
// not checked against the limit of 63, so a label that is meant to be illegal has to be written
// out by hand, as the tests further down do.
Bytes name(std::initializer_list<const char*> labels)
{
    Bytes out;
    for (const char* l : labels) {
        out.push_back(std::uint8_t(std::strlen(l)));
        out.insert(out.end(), l, l + std::strlen(l));
    }
    out.push_back(0);
    return out;
}

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// DNS numbers travel high byte first, so 8080 (0x1F90) is written as 0x1F, 0x90. Anything above 16
// bits is dropped without notice.
void append16(Bytes& b, unsigned v)
{
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}

// A resolver answer: one question, then the given answer records.
Bytes message(const std::vector<Bytes>& answers)
{
    // The identifier and flags, followed by the four record counts, make a 12-byte header. That
    // size is what puts the question name at offset 12, and srvRecord() points back there, so a
    // change to the header has to change that pointer too.
    Bytes m = {0x12, 0x34, 0x81, 0x80};
    append16(m, 1);
    append16(m, unsigned(answers.size()));
    append16(m, 0);
    append16(m, 0);
    append(m, name({"web", "_http", "_tcp", "local"})); // offset 12
    append16(m, 33);
    append16(m, 1);
    for (const Bytes& a : answers)
        append(m, a);
    return m;
}

Bytes srvRecord(unsigned type, unsigned cls, unsigned port, const Bytes& target)
{
    // The top two bits of 0xC0 mark a compression pointer and the rest is the offset, here 12. The
    // record therefore makes sense only inside message(), where the question's name stands at that
    // offset.
    Bytes r = {0xC0, 12}; // owner: the question's name
    append16(r, type);
    append16(r, cls);
    // The time to live is a 32-bit field, written as two halves: 0 and 120.
    append16(r, 0);
    append16(r, 120);
    // The record data is built apart because its length has to be written before it. With the
    // target host.local it is 6 bytes of priority, weight and port plus 12 bytes of name, so 18.
    Bytes data;
    append16(data, 0);
    append16(data, 0);
    append16(data, port);
    append(data, target);
    append16(r, unsigned(data.size()));
    append(r, data);
    return r;
}

TEST(ServiceDNS, ReadsTheFirstUsableSRVRecordWithinTheBytesReceived)
{
    ServiceDNS::SRVTarget t;
    // The first record has type 16 and must be stepped over by its data length to reach the
    // second. That one has class 0x8001, the Internet class with the top bit that multicast DNS
    // uses as a flag, so the reader has to mask the bit before it compares.
    Bytes ok = message({srvRecord(16, 1, 1, name({"txt"})), srvRecord(33, 0x8001, 8080, name({"host", "local"}))});
    ASSERT_EQ(ServiceDNS::firstSRVTarget(ok.data(), ok.size(), &t), ServiceDNS::SRVResult::Found);
    EXPECT_EQ(t.host, "host.local.");
    EXPECT_EQ(t.port, 8080);

    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t cut; // received length (0: all)
        ServiceDNS::SRVResult result;
    };
    // The cuts count back from the last record, which is 12 fixed bytes and 18 of data. Taking off
    // 20 leaves 10 bytes, too few for the data length field; taking off 3 leaves 15 where the
    // length says 18. A cut at 20 falls inside the question's second label, which spans offsets 16
    // to 21. Changing the target name in ok moves the first two cuts.
    const Case cases[] = {
        {"no answers", message({}), 0, ServiceDNS::SRVResult::NoUsableRecord},
        {"too short", Bytes(12, 0), 0, ServiceDNS::SRVResult::NoUsableRecord},
        {"only other classes", message({srvRecord(33, 3, 80, name({"h"}))}), 0, ServiceDNS::SRVResult::NoUsableRecord},
        {"answer cut in its fixed part", ok, ok.size() - 20, ServiceDNS::SRVResult::Malformed},
        {"record data longer than received", ok, ok.size() - 3, ServiceDNS::SRVResult::Malformed},
        {"question cut", ok, 20, ServiceDNS::SRVResult::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The received bytes are copied so that a read past them is a read past the buffer.
        std::size_t n = c.cut ? c.cut : c.bytes.size();
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[n]);
        std::memcpy(exact.get(), c.bytes.data(), n);
        EXPECT_EQ(ServiceDNS::firstSRVTarget(exact.get(), n, &t), c.result);
    }
}

TEST(ServiceDNS, NamesWithPointersLoopsAndOverlongLabelsAreBounded)
{
    std::uint8_t out[kMaxDomainName];
    // "a" at 0, then a pointer to it at 3, then a pointer to that pointer at 5.
    Bytes m = {1, 'a', 0, 0xC0, 0, 0xC0, 3, 0xC0, 7};
    const std::uint8_t* s = m.data();
    const std::uint8_t* e = s + m.size();
    // The result is the position after the two pointer bytes, not after the name they lead to,
    // because the caller goes on reading from there. Offset 3 plus 2 gives 5.
    EXPECT_EQ(DNS_GetDomainName(s, s + 3, e, out), s + 5);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 'a');
    // A pointer must lead to a label, not to another pointer. This one rule ends both the chain at
    // 5 and the loop at 7 without a count of jumps.
    EXPECT_EQ(DNS_GetDomainName(s, s + 5, e, out), nullptr) << "pointer to a pointer";
    EXPECT_EQ(DNS_GetDomainName(s, s + 7, e, out), nullptr) << "pointer to itself";
    // Offset 9 lies outside a message of 2 bytes, so the target has to be compared with the end
    // before it is read.
    Bytes past = {0xC0, 9};
    EXPECT_EQ(DNS_GetDomainName(past.data(), past.data(), past.data() + past.size(), out), nullptr);
    // A length byte with top bits 01 is neither a plain label (00) nor a pointer (11), and is
    // refused rather than taken as a length of 64.
    Bytes reserved = {0x40, 'x', 0};
    EXPECT_EQ(DNS_SkipDomainName(reserved.data(), reserved.data(), reserved.data() + 3), nullptr);
    // The label claims 5 bytes and 2 are there. Skipping and copying are separate routines, so
    // both are tried.
    Bytes cut = {5, 'a', 'b'};
    EXPECT_EQ(DNS_SkipDomainName(cut.data(), cut.data(), cut.data() + 3), nullptr);
    EXPECT_EQ(DNS_GetDomainName(cut.data(), cut.data(), cut.data() + 3, out), nullptr);
    Bytes ptrCut = {0xC0};
    EXPECT_EQ(DNS_SkipDomainName(ptrCut.data(), ptrCut.data(), ptrCut.data() + 1), nullptr);
    // The name takes 3 of the 4 bytes, which leaves one where the type and class need four.
    EXPECT_EQ(DNS_SkipQuestion(m.data(), m.data(), m.data() + 4), nullptr) << "type and class missing";
    // Labels beyond 253 bytes in all.
    Bytes longName;
    // Each label of 60 is legal by itself, so only the total can fail: 5 times 61 plus the final
    // zero is 306 bytes. Without that limit the copy would run over the end of out.
    for (int i = 0; i < 5; ++i) {
        longName.push_back(60);
        longName.insert(longName.end(), 60, 'x');
    }
    longName.push_back(0);
    EXPECT_EQ(DNS_SkipDomainName(longName.data(), longName.data(), longName.data() + longName.size()), nullptr);
    EXPECT_EQ(DNS_GetDomainName(longName.data(), longName.data(), longName.data() + longName.size(), out), nullptr);

    // Text form: escapes for ".", "\" and control bytes; the root is ".".
    std::uint8_t wire[] = {4, 'a', '.', '\\', 1, 3, 'c', 'o', 'm', 0};
    char text[kMaxEscapedDomainName];
    ASSERT_TRUE(ConvertDomainNameToCStringWithEscape(wire, text, '\\'));
    // The dot inside the first label is escaped to keep it apart from the dots between labels, and
    // the byte 1 becomes a backslash with three digits.
    EXPECT_STREQ(text, "a\\.\\\\\\001.com.");
    std::uint8_t root[] = {0};
    ASSERT_TRUE(ConvertDomainNameToCStringWithEscape(root, text, '\\'));
    EXPECT_STREQ(text, ".");
    // 64 is one more than the longest legal label.
    std::uint8_t bad[] = {64, 0};
    EXPECT_EQ(ConvertDomainLabelToCStringWithEscape(bad, text, '\\'), nullptr);
    // Only the service name is escaped. The type and domain are already in text form, and their
    // dots must stay separators.
    EXPECT_EQ(ServiceDNS::queryName("My.Server\\1", "_http._tcp.", "local."), "My\\.Server\\\\1._http._tcp.local.");
}

TEST(ServiceDNS, ThePathGoesInAsItIsAndCannotMoveTheHost)
{
    struct Case {
        std::string scheme, host;
        unsigned port;
        std::string path;
        std::optional<std::string> user;
        std::optional<std::string> url;
    };
    // A percent sign stays when two hex digits follow, as in %20, and becomes %25 otherwise, as in
    // %zz. The first # starts the fragment, so a second one is escaped. In the user name both @
    // and : are escaped, since either would change how the part before the host is read.
    const Case cases[] = {
        {"http:", "box.local.", 8080, "", {}, "http://box.local.:8080"},
        {"http:", "box.local.", 80, "/admin/index.html", {}, "http://box.local.:80/admin/index.html"},
        {"https:", "box.local.", 443, "/a b/ü", {}, "https://box.local.:443/a%20b/%C3%BC"},
        // Without a leading "/" the peer's text is no path at all.
        {"http:", "box.local.", 80, "@evil.example/", {}, "http://box.local.:80"},
        {"http:", "box.local.", 80, "evil.example", {}, "http://box.local.:80"},
        // The path goes in as it is: its query, fragment and escapes stay; only
        // what cannot stand in an address is escaped.
        {"http:", "box.local.", 80, "/index.html?x=1", {}, "http://box.local.:80/index.html?x=1"},
        {"http:", "box.local.", 80, "/a%20b", {}, "http://box.local.:80/a%20b"},
        {"http:", "box.local.", 80, "/x?y#z", {}, "http://box.local.:80/x?y#z"},
        {"http:", "box.local.", 80, "/q?a=b c&d=%2F/?", {}, "http://box.local.:80/q?a=b%20c&d=%2F/?"},
        {"http:", "box.local.", 80, "/f#a#b", {}, "http://box.local.:80/f#a%23b"},
        {"http:", "box.local.", 80, "/100%/%zz<\\>\"", {}, "http://box.local.:80/100%25/%25zz%3C%5C%3E%22"},
        {"http:", "box.local.", 80, "/x?@evil.example/", {}, "http://box.local.:80/x?@evil.example/"},
        {"http:", "box.local.", 80, "//evil.example/", {}, "http://box.local.:80//evil.example/"},
        {"ftp:", "box.local.", 21, "/pub", std::string("me@evil.example:x"), "ftp://me%40evil.example%3Ax@box.local.:21/pub"},
        {"ftp:", "box.local.", 21, "", std::string("anna"), "ftp://anna@box.local.:21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto url = ServiceDNS::serviceURL(c.scheme, c.host, std::uint16_t(c.port), c.path, c.user);
        EXPECT_EQ(url, c.url);
        if (url) {
            // GLib parses the result independently of the code that built it, which shows where
            // another reader finds the host. The expected host is fixed, so a new row must use
            // box.local. as well.
            GUri* uri = g_uri_parse(url->c_str(), G_URI_FLAGS_NONE, nullptr);
            ASSERT_TRUE(uri);
            EXPECT_STREQ(g_uri_get_host(uri), "box.local.");
            g_uri_unref(uri);
        }
    }
    // The explicit length of 5 keeps the zero byte in the string; the path ends there.
    EXPECT_EQ(ServiceDNS::pathFromTXT(std::string("/a\0/b", 5)), "/a");
    EXPECT_EQ(ServiceDNS::schemeForType("_https._tcp."), "https:");
    EXPECT_EQ(ServiceDNS::schemeForType("_ftp._tcp."), "ftp:");
    // A type with no scheme of its own falls back to http.
    EXPECT_EQ(ServiceDNS::schemeForType("_ipp._tcp."), "http:");
}

// Records what the services announce. The observers are declared last and so are destroyed first,
// before the counter and the vector their callbacks write to.
struct Discovery : testing::Test {
    int changes = 0;
    std::vector<Notification> answers;
    std::vector<NotificationObserver> observers;
    void SetUp() override
    {
        setenv("ORVANE_NO_SERVICE_DISCOVERY", "1", 1); // no daemon here: the reports are driven by hand
        observers.emplace_back(kNetworkServicesAvailableServicesChanged, nullptr, [this](const Notification&) { ++changes; });
        for (const char* name : {kNetworkServicesResolutionSuccess, kNetworkServicesResolutionFailure})
            observers.emplace_back(name, nullptr, [this](const Notification& n) { answers.push_back(n); });
    }
    void TearDown() override
    {
        // The numbering test expects its first service to be number 1, so no used counter may
        // survive from an earlier test.
        NetworkServices::shutdownNetworkServices();
        // The question set by a test captures that test's local variables by reference, and they
        // are gone by now.
        NetworkServices::setUserNameQuestion(nullptr);
        unsetenv("ORVANE_NO_SERVICE_DISCOVERY");
    }
    // Gives queued notifications time to arrive. A check that nothing was announced means little
    // without it.
    bool idle() { return RunLoop::runFor(0.05), true; }
};

TEST_F(Discovery, NumbersAreNeverReusedAndABurstGivesOneNotification)
{
    auto& s = NetworkServices::sharedNetworkServices();
    std::int64_t a = s.serviceAppeared("Web", "_http._tcp", "local");
    std::int64_t b = s.serviceAppeared("Files", "_ftp._tcp", "local");
    EXPECT_EQ(s.serviceAppeared("Web", "_http._tcp", "local"), a) << "the same service on a second interface";
    idle();
    // Three reports came in before the loop ran, and they share one notification.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(s.serviceProtocol(a), "_http._tcp.");
    EXPECT_EQ(s.serviceName(b), "Files");
    // Sightings are counted: two appearances need two disappearances before the service goes.
    s.serviceDisappeared("Web", "_http._tcp", "local");
    EXPECT_TRUE(s.serviceName(a)) << "still seen on the other interface";
    s.serviceDisappeared("Web", "_http._tcp", "local");
    EXPECT_FALSE(s.serviceName(a));
    // Files was still listed, so the restart itself empties the list. Web then comes back as 3,
    // not as its old number 1.
    s.startServices();
    EXPECT_TRUE(s.serviceNumbers().empty());
    EXPECT_EQ(s.serviceAppeared("Web", "_http._tcp", "local"), 3) << "a restart keeps the counter";
}

TEST_F(Discovery, ResolutionAnnouncesOnceToItsClient)
{
    auto& s = NetworkServices::sharedNetworkServices();
    std::int64_t web = s.serviceAppeared("Web", "_http._tcp", "local");
    std::int64_t ftp = s.serviceAppeared("Files", "_ftp._tcp", "local");
    int client = 0;
    // The client is known by its address alone, which the notification carries as an integer.
    const auto clientID = std::int64_t(reinterpret_cast<intptr_t>(&client));

    s.attemptResolveService(99, &client); // unknown: nothing
    idle();
    EXPECT_TRUE(answers.empty());

    // The answer goes once to the client, with an address the peer's path cannot move.
    s.attemptResolveService(web, &client);
    // The loop must not run between the attempt and this report, or the failure for the missing
    // daemon would come first. Success is announced inside the call, so no idle() is needed before
    // the check.
    s.serviceResolved(web, "box.local.", 8080, "@evil.example/");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].name, kNetworkServicesResolutionSuccess);
    EXPECT_EQ(answers[0].userInfo.get(kNetworkServicesClientKey).asInteger(), clientID);
    EXPECT_EQ(answers[0].userInfo.get(kNetworkServicesServiceKey).asString(), "Web");
    EXPECT_EQ(answers[0].userInfo.get(kNetworkServicesResolvedURLKey).asString(), "http://box.local.:8080");
    // The first report used up the attempt, so this one finds nobody waiting.
    s.serviceResolved(web, "box.local.", 8080, "/again");
    idle();
    EXPECT_EQ(answers.size(), 1u) << "one attempt, one answer";

    // Without a daemon the attempt fails.
    answers.clear();
    s.attemptResolveService(web, &client);
    idle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].name, kNetworkServicesResolutionFailure);
    EXPECT_EQ(answers[0].userInfo.get(kNetworkServicesServiceKey).asString(), "Web");

    // An FTP server asks for the user name; cancelling announces nothing.
    answers.clear();
    std::string askedHost;
    std::optional<std::string> reply;
    // The reply is captured by reference: empty stands for cancelling, and setting it later
    // changes the answer without a new question.
    NetworkServices::setUserNameQuestion([&](const std::string& host) { askedHost = host; return reply; });
    s.attemptResolveService(ftp, &client);
    s.serviceResolved(ftp, "files.local.", 21, "/pub");
    EXPECT_EQ(askedHost, "files.local.");
    // Running the loop shows that cancelling does not turn into a late failure either.
    idle();
    EXPECT_TRUE(answers.empty());
    reply = "anna";
    s.attemptResolveService(ftp, &client);
    s.serviceResolved(ftp, "files.local.", 21, "/pub");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].userInfo.get(kNetworkServicesResolvedURLKey).asString(), "ftp://anna@files.local.:21/pub");
}

} // namespace
