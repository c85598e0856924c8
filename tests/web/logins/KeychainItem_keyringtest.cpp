// Saved logins in a real Secret Service (gnome-keyring in the test's own D-Bus
// session): the port rule, user-name changes and labels, never-save markers,
// passwords read once per item, and the login manager's answers per origin.
#include "web/logins/KeychainItem.h"
#include "web/logins/LoginManager.h"

#include "platform/RunLoop.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>

using namespace orvane;

namespace {

// Turns a callback-style call into a plain return value: start is handed a callback that stores
// its answer, and the main loop runs until one has arrived. T has to be named at each call, since
// it cannot be deduced from a lambda. If T is itself an optional, the outer optional says that an
// answer came and the inner one what it was. After a timeout the test is already marked as failed
// and T{} comes back, so a 0 or false from here can't pass unnoticed for a real answer.
template <typename T> T wait(std::function<void(std::function<void(T)>)> start)
{
    std::optional<T> out;
    start([&](T v) { out = std::move(v); });
    EXPECT_TRUE(RunLoop::runUntil([&] { return out.has_value(); }, 2 * kKeychainTimeout + 5)) << "the keyring did not answer";
    return out ? *out : T{};
}

// Stores one login of the HTML form type and waits for the new item. A timeout gives an empty Ref,
// so callers test the result before they use it.
KeychainItem::Ref add(const std::string& host, std::uint16_t port, std::uint32_t protocol, const std::string& user, const std::string& password)
{
    return wait<KeychainItem::Ref>([&](auto done) {
        KeychainItem::addKeychainItemForHost(host, port, protocol, kKeychainAuthTypeHTMLForm, user, password, done);
    });
}

// Keeps the order and the duplicates of the search result. Tests that expect more than one name
// sort them first, so that they don't depend on the order of the keyring's answer.
std::vector<std::string> users(const std::vector<KeychainItem::Ref>& items)
{
    std::vector<std::string> out;
    for (auto& i : items)
        out.push_back(i->username());
    return out;
}

// The answer is an optional list: no value means that the search itself failed, an empty list that
// nothing matched. The check keeps the two apart, otherwise a failed search would satisfy the
// tests that expect no items.
std::vector<KeychainItem::Ref> all(const std::string& host, std::uint16_t port, std::uint32_t protocol)
{
    auto found = wait<std::optional<std::vector<KeychainItem::Ref>>>([&](auto done) {
        KeychainItem::allKeychainItemsForHost(host, port, protocol, kKeychainAuthTypeHTMLForm, 0, done);
    });
    EXPECT_TRUE(found.has_value());
    return found.value_or(std::vector<KeychainItem::Ref>{});
}

// Takes its argument by value, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

// Items stay in the keyring after a test, so the tests here use host names of their own and don't
// meet each other's logins.
TEST(KeychainItem, PortRuleAttributesAndLabels)
{
    ASSERT_TRUE(add("ports.example", 8080, kKeychainProtocolHTTPS, "eight", "p1"));
    ASSERT_TRUE(add("ports.example", 8080, kKeychainProtocolHTTPS, "eighty", "p2"));
    // Port 0 stores the login without a port. Such an item answers for the default port of its
    // protocol, here 443.
    auto portless = add("ports.example", 0, kKeychainProtocolHTTPS, "none", "p3");
    ASSERT_TRUE(portless);

    // Three items, three questions: 8080 finds the two stored with that port, 443 finds only the
    // one without a port, and 0 in a question leaves the port open and finds all three.
    EXPECT_EQ(sorted(users(all("ports.example", 8080, kKeychainProtocolHTTPS))), (std::vector<std::string>{"eight", "eighty"}));
    EXPECT_EQ(users(all("ports.example", 443, kKeychainProtocolHTTPS)), std::vector<std::string>{"none"});
    EXPECT_EQ(all("ports.example", 0, kKeychainProtocolHTTPS).size(), 3u);
    EXPECT_TRUE(all("ports.example", 8080, kKeychainProtocolHTTP).empty()); // another protocol
    EXPECT_TRUE(all("nothing.example", 0, 0).empty());

    // What was added reads back.
    EXPECT_EQ(portless->host(), "ports.example");
    EXPECT_EQ(portless->port(), 0);
    EXPECT_EQ(portless->protocol(), kKeychainProtocolHTTPS);
    EXPECT_EQ(portless->authenticationType(), kKeychainAuthTypeHTMLForm);
    EXPECT_EQ(portless->label(), KeychainItem::labelForHost("ports.example", "none"));

    // A label made from host and user follows a new user name; an edited one stays.
    EXPECT_EQ(wait<std::int32_t>([&](auto done) { portless->setUsername(std::string("renamed"), std::string("p4"), done); }), 0);
    // The object that made the change shows the new values itself, without a new search.
    EXPECT_EQ(portless->username(), "renamed");
    EXPECT_EQ(portless->label(), KeychainItem::labelForHost("ports.example", "renamed"));
    EXPECT_EQ(wait<std::int32_t>([&](auto done) { portless->setLabel("My own label", done); }), 0);
    // The label no longer equals the one made from host and user name, so this second change of
    // name has to leave it alone.
    EXPECT_EQ(wait<std::int32_t>([&](auto done) { portless->setUsername(std::string("again"), std::string("p5"), done); }), 0);
    EXPECT_EQ(portless->label(), "My own label");
    // Another object of the same item reads the new values from the keyring.
    auto fresh = all("ports.example", 443, kKeychainProtocolHTTPS);
    // Stops the test here if the search found nothing, because fresh[0] below would read past the
    // end of an empty vector.
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0]->username(), "again");
    // The callback of loadKeychainPassword carries no value, so a true is passed on just to tell
    // wait that loading has finished. The password is read from the object afterwards.
    wait<bool>([&](auto done) { fresh[0]->loadKeychainPassword([&, done] { done(true); }); });
    EXPECT_EQ(fresh[0]->password(), "p5");

    // Other attributes one by one; a tag without an attribute is refused.
    EXPECT_EQ(wait<std::int32_t>([&](auto done) { portless->setComment("note", done); }), 0);
    // Moves the item from "no port" to 9090. The last search of this test therefore has to ask for
    // 9090, as a search for 443 would be empty even if the removal had failed.
    EXPECT_EQ(wait<std::int32_t>([&](auto done) { portless->setPort(9090, done); }), 0);
    EXPECT_EQ(portless->comment(), "note");
    EXPECT_EQ(portless->port(), 9090);
    // Refusals arrive through the same callback as successes, as the code kKeychainParam in place
    // of 0.
    EXPECT_EQ(wait<std::int32_t>([&](auto done) { portless->setAttributeTypeToString("zzzz", std::string("x"), done); }), kKeychainParam);
    EXPECT_EQ(wait<std::int32_t>([&](auto done) { portless->setAttributeTypeToValue("port", 1u, 3, done); }), kKeychainParam);

    // Removed items are gone.
    EXPECT_EQ(wait<std::int32_t>([&](auto done) { portless->removeFromKeychain(done); }), 0);
    EXPECT_EQ(users(all("ports.example", 9090, kKeychainProtocolHTTPS)), (std::vector<std::string>{}));
}

TEST(KeychainItem, PasswordIsReadOncePerItemObject)
{
    // Two objects stand for one stored item in this test: item, which writes, and reader[0], which
    // was found by a search and reads.
    auto item = add("once.example", 443, kKeychainProtocolHTTPS, "ann", "first");
    ASSERT_TRUE(item);
    auto reader = all("once.example", 443, kKeychainProtocolHTTPS);
    ASSERT_EQ(reader.size(), 1u);
    wait<bool>([&](auto done) { reader[0]->loadKeychainPassword([done] { done(true); }); });
    EXPECT_EQ(reader[0]->password(), "first");
    // The user name stays the same and only the stored password changes, written through the other
    // object.
    ASSERT_EQ(wait<std::int32_t>([&](auto done) { item->setUsername(std::string("ann"), std::string("second"), done); }), 0);
    // A second load still calls back, but the object keeps the password from its first load.
    // Whoever needs the current one has to search again and use the new object, as the test above
    // does to read "p5".
    wait<bool>([&](auto done) { reader[0]->loadKeychainPassword([done] { done(true); }); });
    EXPECT_EQ(reader[0]->password(), "first"); // not asked again
}

TEST(LoginManager, AnswersPerOriginSavesAndUpdates)
{
    auto& logins = LoginManager::sharedLoginManager();
    auto save = [&](const std::string& user, const std::string& pw, const std::string& origin) {
        return wait<bool>([&](auto done) { logins.saveUsername(user, pw, origin, done); });
    };
    auto names = [&](const std::string& origin) {
        return wait<std::vector<std::string>>([&](auto done) { logins.usernamesForOrigin(origin, done); });
    };
    // The answer is 0 when no login is saved for that user, 1 when the saved password is the same
    // and 2 when it differs.
    auto state = [&](const std::string& user, const std::string& pw, const std::string& origin) {
        return wait<int>([&](auto done) { logins.savedStateForUsername(user, pw, origin, done); });
    };
    auto password = [&](const std::string& user, const std::string& origin) {
        return wait<std::optional<std::string>>([&](auto done) { logins.passwordForUsername(user, origin, done); });
    };

    ASSERT_TRUE(save("ann", "s3cret", "https://Login.Example"));
    EXPECT_EQ(names("https://login.example"), std::vector<std::string>{"ann"}); // hosts in lower case
    // An origin without a port and one that names the default port are the same place, so the
    // login saved without ":443" is found here too.
    EXPECT_EQ(names("https://login.example:443"), std::vector<std::string>{"ann"});
    EXPECT_TRUE(names("http://login.example").empty());      // another protocol
    EXPECT_TRUE(names("https://login.example:8443").empty()); // another port
    EXPECT_EQ(password("ann", "https://login.example"), "s3cret");
    EXPECT_EQ(state("ann", "s3cret", "https://login.example"), 1);
    EXPECT_EQ(state("ann", "other", "https://login.example"), 2);
    EXPECT_EQ(state("bob", "s3cret", "https://login.example"), 0);

    // Saving again with a new password updates the one item.
    ASSERT_TRUE(save("ann", "n3w", "https://login.example"));
    EXPECT_EQ(names("https://login.example"), std::vector<std::string>{"ann"});
    // Counts the items in the keyring itself, past the login manager, so a second item for "ann"
    // would show up.
    EXPECT_EQ(all("login.example", 443, kKeychainProtocolHTTPS).size(), 1u);
    EXPECT_EQ(state("ann", "n3w", "https://login.example"), 1);

    // Items without a port serve the default port only; markers and empty user names never count.
    ASSERT_TRUE(add("portless.example", 0, kKeychainProtocolHTTPS, "carol", "pw"));
    ASSERT_TRUE(add("portless.example", 0, kKeychainProtocolHTTPS, KeychainItem::nonEntryMarker(), ""));
    ASSERT_TRUE(add("portless.example", 0, kKeychainProtocolHTTPS, "", "pw"));
    // Three items match this origin, but only carol's is a login: the marker stands for "never
    // save", and the third has no user name to offer.
    EXPECT_EQ(names("https://portless.example"), std::vector<std::string>{"carol"});
    EXPECT_TRUE(names("https://portless.example:8443").empty());
    // Port 0 finds all three items, so the count below also shows that an empty user name alone
    // doesn't make an item a marker.
    auto items = all("portless.example", 0, kKeychainProtocolHTTPS);
    int markers = 0;
    for (auto& i : items)
        markers += i->isNonEntry();
    EXPECT_EQ(markers, 1);
    ASSERT_TRUE(add("portless.example", 8443, kKeychainProtocolHTTPS, "dave", "pw"));
    // With its own item, port 8443 offers dave but still not carol, and the default port doesn't
    // pick up dave in turn.
    EXPECT_EQ(names("https://portless.example:8443"), std::vector<std::string>{"dave"});
    EXPECT_EQ(names("https://portless.example"), std::vector<std::string>{"carol"});
}

// Last in this file: the keyring stays locked afterwards (unlocking would need a prompt).
TEST(LoginManager, ALockedKeyringOffersNoPasswordAndNeverHangs)
{
    auto& logins = LoginManager::sharedLoginManager();
    // Has to be saved while the keyring is still open. Otherwise the missing password below would
    // prove nothing.
    ASSERT_TRUE(wait<bool>([&](auto done) { logins.saveUsername("lee", std::string("pw"), "https://locked.example", done); }));
    GError* error = nullptr;
    // Without this flag the service object has no collections loaded, and the list asked for next
    // would be empty.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << (error ? error->message : "");
    GList* collections = secret_service_get_collections(service);
    ASSERT_TRUE(collections);
    GList* locked = nullptr;
    // Returns how many collections were locked and fills a list of them. That list and the one
    // from the service belong to the caller, so both are freed together with the references they
    // hold.
    EXPECT_GE(secret_service_lock_sync(service, collections, nullptr, &locked, &error), 1) << (error ? error->message : "");
    g_clear_error(&error);
    g_list_free_full(locked, g_object_unref);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);

    // An empty optional has to arrive as an answer. If the call hung, the check inside wait would
    // fail, although the value returned would look the same.
    auto password = wait<std::optional<std::string>>([&](auto done) { logins.passwordForUsername("lee", "https://locked.example", done); });
    EXPECT_FALSE(password.has_value());
    // A new login cannot go into a locked keyring: the answer is no, within the time limit.
    EXPECT_FALSE(wait<bool>([&](auto done) { logins.saveUsername("mo", std::string("pw"), "https://locked.example", done); }));
}
