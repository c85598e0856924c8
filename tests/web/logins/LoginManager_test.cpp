// Login origins, the keyring items' codes, and the never-save list file, without
// a keyring (its questions answer "nothing" when no Secret Service runs).
#include "web/logins/KeychainItem.h"
#include "web/logins/LoginManager.h"

#include "platform/FileUtil.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace orvane;

// Runs LoginOrigin::parse and LoginManager::hostForOrigin over one table, so both have to accept
// and refuse the same origins. A row without a host is one that must be refused; its port and
// protocol are not looked at.
TEST(LoginOrigin, ParsesHttpAndHttpsOriginsOnly)
{
    struct Case {
        const char* origin;
        std::optional<std::string> host;
        std::uint16_t port;
        std::uint32_t protocol;
    };
    // Scheme and host are read without regard to case, and a missing port becomes 443 or 80 by the
    // scheme. Port 0 and ports above 65535 make the whole origin invalid: cut down to 16 bits,
    // 70000 would pass as port 4464.
    const std::vector<Case> cases = {
        {"https://Example.ORG", "example.org", 443, kKeychainProtocolHTTPS},
        {"http://example.org", "example.org", 80, kKeychainProtocolHTTP},
        {"https://example.org:8443", "example.org", 8443, kKeychainProtocolHTTPS},
        {"HTTP://127.0.0.1:8080", "127.0.0.1", 8080, kKeychainProtocolHTTP},
        {"ftp://example.org", std::nullopt, 0, 0},
        {"https://", std::nullopt, 0, 0},
        {"file:///etc/passwd", std::nullopt, 0, 0},
        {"https://example.org:0", std::nullopt, 0, 0},
        {"https://example.org:70000", std::nullopt, 0, 0},
        {"not an origin", std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        auto o = LoginOrigin::parse(c.origin);
        EXPECT_EQ(o.has_value(), c.host.has_value()) << c.origin;
        EXPECT_EQ(LoginManager::hostForOrigin(c.origin), c.host) << c.origin;
        // The checks above don't stop the test when they fail, so both optionals are tested before
        // they are read.
        if (o && c.host) {
            EXPECT_EQ(o->host, *c.host) << c.origin;
            EXPECT_EQ(o->port, c.port) << c.origin;
            EXPECT_EQ(o->protocol, c.protocol) << c.origin;
        }
    }
}

// The codes pack four characters into one number. The form type is held with its bytes in the
// opposite order, so it has to go through reverseBytes before it reads "form", while the two
// protocol codes are read directly.
TEST(KeychainItem, FourCharacterCodesTagsAndMarker)
{
    EXPECT_EQ(KeychainItem::fourCharCodeString(kKeychainProtocolHTTP), "http");
    EXPECT_EQ(KeychainItem::fourCharCodeString(kKeychainProtocolHTTPS), "htps");
    EXPECT_EQ(KeychainItem::fourCharCodeString(KeychainItem::reverseBytes(kKeychainAuthTypeHTMLForm)), "form");
    EXPECT_EQ(KeychainItem::reverseBytes(KeychainItem::fourCharCodeFromString("form")), kKeychainAuthTypeHTMLForm);
    EXPECT_EQ(KeychainItem::fourCharCodeFromString("htps"), kKeychainProtocolHTTPS);
    // Only texts of exactly four characters have a code: "http:" has five and "ftp" three, and
    // both give 0.
    EXPECT_EQ(KeychainItem::fourCharCodeFromString("http:"), 0u);
    EXPECT_EQ(KeychainItem::fourCharCodeFromString("ftp"), 0u);
    EXPECT_EQ(KeychainItem::attributeKeyForTag("srvr"), "srvr");
    EXPECT_EQ(KeychainItem::attributeKeyForTag("labl"), "labl");
    // A tag without an attribute gives an empty key, not an error.
    EXPECT_EQ(KeychainItem::attributeKeyForTag("path"), "");
    // The words are joined by no-break spaces, C2 A0 in UTF-8, so a marker typed with ordinary
    // spaces would not be equal.
    EXPECT_EQ(KeychainItem::nonEntryMarker(), "Passwords\xC2\xA0not\xC2\xA0saved");
    EXPECT_NE(KeychainItem::labelForHost("example.org", "ann").find("example.org"), std::string::npos);
}

TEST(LoginManager, OriginsThatCannotHoldLoginsAreNeitherSavedNorDenied)
{
    auto& logins = LoginManager::sharedLoginManager();
    for (const char* origin : {"ftp://example.org", "https://", "https://example.org:0"}) {
        // Empty until the callback runs, which lets the test tell "answered no" from "not answered
        // yet". The main loop isn't run here, so an answer has to come from inside the call.
        std::optional<bool> saved;
        logins.saveUsername("ann", std::string("pw"), origin, [&](bool ok) { saved = ok; });
        ASSERT_TRUE(saved.has_value()) << origin; // answered at once, without the keyring
        EXPECT_FALSE(*saved) << origin;
        std::optional<std::vector<std::string>> names;
        logins.usernamesForOrigin(origin, [&](std::vector<std::string> n) { names = n; });
        ASSERT_TRUE(names) << origin;
        EXPECT_TRUE(names->empty());
        // Without a valid host there is nothing to put on the list, so the call has no effect and
        // the origin doesn't count as denied.
        logins.denyOrigin(origin);
        EXPECT_FALSE(logins.isOriginDenied(origin)) << origin;
    }
    std::optional<bool> saved;
    logins.saveUsername("", std::string("pw"), "https://example.org", [&](bool ok) { saved = ok; });
    // An empty optional is not equal to false, so this fails as well if the callback was never
    // called.
    EXPECT_EQ(saved, false);
    logins.saveUsername("ann", std::nullopt, "https://example.org", [&](bool ok) { saved = ok; });
    EXPECT_EQ(saved, false);
}

// The list object is shared by the whole process and backed by a file, so the test empties it
// first.
TEST(KeychainDenyList, DeniesHostsOnEveryPortAndSchemeAndKeepsThemInItsFile)
{
    auto& list = KeychainDenyList::instance();
    list.reloadForTesting();
    list.removeAllHosts();
    auto& logins = LoginManager::sharedLoginManager();
    // Only the host goes on the list, in lower case. Scheme and port are dropped, which is why
    // other ports and http are denied below, while the parent domain example.org is not.
    logins.denyOrigin("https://Secure.Example.org:8443");
    EXPECT_TRUE(logins.isOriginDenied("http://secure.example.org"));
    EXPECT_TRUE(logins.isOriginDenied("https://secure.example.org:444"));
    EXPECT_FALSE(logins.isOriginDenied("https://example.org"));
    logins.denyOrigin("https://secure.example.org"); // once only
    list.addHost("b.example");
    // Hosts are listed in the order they were added, and the one denied twice appears once.
    EXPECT_EQ(list.listHosts(), (std::vector<std::string>{"secure.example.org", "b.example"}));

    // Written at each change, as a list of host strings, and read again.
    std::string path = KeychainDenyList::pathToDenyListFile();
    auto file = PropertyList::readFile(path);
    ASSERT_TRUE(file);
    EXPECT_TRUE(KeychainDenyList::isValidHostList(*file));
    EXPECT_EQ(file->asArray().size(), 2u);
    // Throws away what is in memory and reads the file, so the next check sees only what addHost
    // really wrote.
    list.reloadForTesting();
    EXPECT_TRUE(list.isHostPresent("b.example"));
    list.removeHost("b.example");
    list.reloadForTesting();
    EXPECT_EQ(list.listHosts(), std::vector<std::string>{"secure.example.org"});

    // A file that is not a list of strings is not used (and is kept, not overwritten).
    EXPECT_FALSE(KeychainDenyList::isValidHostList(Value::dictionary({})));
    // One entry that is not a string makes the whole list invalid; an empty list is valid.
    EXPECT_FALSE(KeychainDenyList::isValidHostList(Value(Array{Value("a"), Value(std::int64_t(3))})));
    EXPECT_TRUE(KeychainDenyList::isValidHostList(Value(Array{})));

    // A failed write is tried again five seconds later until it succeeds.
    std::string folder = path.substr(0, path.rfind('/'));
    // The folder is replaced by a plain file of the same name, so that nothing can be written
    // below it and saving has to fail.
    FileUtil::removeTree(folder);
    test::writeFile(folder, "a file where the profile folder should be");
    EXPECT_FALSE(list.saveDenyList());
    FileUtil::removeTree(folder);
    FileUtil::createDirectories(folder);
    // The list file went away with its folder, so if it exists now, the repeated attempt wrote it.
    // Eight seconds leave room for the five of the delay.
    EXPECT_TRUE(RunLoop::runUntil([&] { return FileUtil::fileExists(path); }, 8));
}

TEST(LoginManager, AKeyringThatCannotBeReachedMeansNoSavedLogins)
{
    // No session bus at all: every question answers "nothing", and nothing waits for ever.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus", 1);
    auto& logins = LoginManager::sharedLoginManager();
    std::optional<std::vector<std::string>> names;
    logins.usernamesForOrigin("https://example.org", [&](std::vector<std::string> n) { names = n; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return names.has_value(); }, kKeychainTimeout + 5));
    EXPECT_TRUE(names->empty());
    std::optional<bool> saved;
    logins.saveUsername("ann", std::string("pw"), "https://example.org", [&](bool ok) { saved = ok; });
    // Saving is given two keychain timeouts, the questions before and after it only one.
    ASSERT_TRUE(RunLoop::runUntil([&] { return saved.has_value(); }, 2 * kKeychainTimeout + 5));
    EXPECT_FALSE(*saved);
    std::optional<int> state;
    logins.savedStateForUsername("ann", "pw", "https://example.org", [&](int s) { state = s; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return state.has_value(); }, kKeychainTimeout + 5));
    // The same 0 as for a login that isn't saved: callers can't tell an unreachable keyring from
    // an empty one.
    EXPECT_EQ(*state, 0);
}
