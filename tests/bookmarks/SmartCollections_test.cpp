/*
 * Exercises the bookmark collections that fill themselves: the Top Ten, the local servers and the
 * address book, along with the contacts permission the last one depends on. Each test gets its
 * manager from loadedManager(), changes a source (visit counts, a fake service list, vCard files
 * or the stored permission) and compares the folder's children with an exact list. The service
 * provider and the stored bookmarks file have to be in place before the manager is loaded. Service
 * changes and resolutions are delivered by posting notifications, and file changes are awaited on
 * the run loop.
 */
#include "BookmarkTestSupport.h"

#include "bookmarks/AddressBookManager.h"
#include "bookmarks/KindaSmartFolderManager.h"
#include "bookmarks/QVContactsAccess.h"
#include "bookmarks/RendezvousBookmark.h"
#include "platform/FileUtil.h"
#include "platform/PropertyList.h"

#include <map>

using namespace orvane;
using namespace orvane::test;

namespace {

// Maps a service id to its name and type. The map yields ids in ascending order, so any other
// order seen in the folder comes from the code under test. Asking for an unknown id throws from
// at().
class FakeServices : public NetworkServiceSource {
public:
    std::vector<std::int32_t> serviceEnumerator() const override
    {
        std::vector<std::int32_t> out;
        for (const auto& [id, s] : services)
            out.push_back(id);
        return out;
    }
    std::string serviceName(std::int32_t id) const override { return services.at(id).first; }
    std::string serviceProtocol(std::int32_t id) const override { return services.at(id).second; }
    // Resolving does nothing here; the test posts the resolved notification itself, which lets it
    // check the entry before and after.
    void attemptResolveService(std::int32_t, const void*) override {}
    std::map<std::int32_t, std::pair<std::string, std::string>> services;
};

// Builds the value that shape() is expected to give for a plain bookmark, so whole lists can be
// compared at once.
Value bmShape(const std::string& title, const std::string& url)
{
    return Value::dictionary({{"title", Value(title)}, {"url", Value(url)}});
}

class SmartCollectionsTest : public BookmarkTest {
protected:
    void TearDown() override
    {
        // The provider set by a test captures a local of that test by reference, so it is dropped
        // before the base class tears down the rest.
        KindaSmartFolderManager::setNetworkServicesProvider(nullptr);
        BookmarkTest::TearDown();
    }
    std::vector<std::string> top10(BookmarkManager& m) { return titles(*m.top10Folder()); }
};

// The Top Ten follows visits: the threshold is the last entry's count, entries
// re-sort, an address is listed once, "about:" never, and clearing all visits
// empties it.
TEST_F(SmartCollectionsTest, TopTenFollowsVisits)
{
    auto& m = loadedManager();
    auto bar = m.toolbarFolder();
    std::vector<BookmarkPtr> marks;
    for (int i = 1; i <= 11; ++i) {
        marks.push_back(bm("b" + std::to_string(i)));
        bar->appendChild(marks.back());
        // The count is set after the bookmark is in the bar, so the list has to react to the visit
        // change and not just to the insertion.
        marks.back()->setVisitCount(std::uint32_t(i));
    }
    // Eleven candidates compete for ten places, so b1 with its single visit is the one left out.
    EXPECT_EQ(top10(m), (std::vector<std::string>{"b11", "b10", "b9", "b8", "b7", "b6", "b5", "b4", "b3", "b2"}));

    // A new bookmark needs as many visits as the last entry has.
    auto fresh = bm("fresh");
    m.bookmarkMenuFolder()->appendChild(fresh);
    // The last entry is b2 with 2 visits, so 1 visit is not enough.
    fresh->setVisitCount(1);
    EXPECT_EQ(m.top10Folder()->indexOfObject(fresh.get()), -1);
    // With 5 visits it ties with b5 and is placed after it. The list is full, so b2 drops off and
    // b3 becomes the last entry.
    fresh->setVisitCount(5);
    EXPECT_EQ(top10(m), (std::vector<std::string>{"b11", "b10", "b9", "b8", "b7", "b6", "b5", "fresh", "b4", "b3"}));

    // Another bookmark of the same address replaces the one sorted after it.
    auto twin = bm("twin", fresh->url());
    m.bookmarkMenuFolder()->appendChild(twin);
    // 20 visits beat b11's 11, so twin goes to the front, and fresh, which has the same address,
    // loses its place.
    twin->setVisitCount(20);
    EXPECT_EQ(top10(m).front(), "twin");
    EXPECT_EQ(m.top10Folder()->indexOfObject(fresh.get()), -1);

    auto about = bm("about", "about:blank");
    m.bookmarkMenuFolder()->appendChild(about);
    // By count alone this would be first, ahead of twin's 20, so only its address can keep it out.
    about->setVisitCount(100);
    EXPECT_EQ(m.top10Folder()->indexOfObject(about.get()), -1);

    // Moving keeps a listed bookmark; deleting removes it.
    auto other = m.bookmarkMenuFolder()->addBookmarkFolder("Other", 0, false);
    // Index 10 is b11, since the loop started at 1. The move takes it out of one folder and into
    // another, which must not be treated as a deletion.
    bar->moveChild(marks[10], other, 0);
    EXPECT_GE(m.top10Folder()->indexOfObject(marks[10].get()), 0);
    other->deleteChild(marks[10]);
    EXPECT_EQ(m.top10Folder()->indexOfObject(marks[10].get()), -1);

    // Clearing all visits empties the list, the last entry's own included.
    m.clearAllVisits();
    EXPECT_TRUE(top10(m).empty()) << ::testing::PrintToString(top10(m));
}

// The Top Ten is built from the stored visits when loading finishes.
TEST_F(SmartCollectionsTest, TopTenIsBuiltAtStartup)
{
    Array bar;
    // Stored in ascending order of visits, so the expected s3, s2, s1 cannot come from merely
    // keeping the file's order.
    for (int i = 1; i <= 3; ++i)
        bar.push_back(Value::dictionary({{kBMTitleKey, Value("s" + std::to_string(i))},
                                         {kBMURLKey, Value("http://s" + std::to_string(i) + ".example/")},
                                         {kBMVisitCountKey, Value(i)}}));
    Value root = Value::dictionary(
        {{kBMChildrenKey, Value::array({Value::dictionary({{kBMTitleKey, Value("Menu")}, {kBMChildrenKey, Value(Array{})}}),
                                        Value::dictionary({{kBMTitleKey, Value("Bar")},
                                                           {kBMFolderTypeKey, Value(4)},
                                                           {kBMChildrenKey, Value(bar)}})})}});
    // The file has to exist before loadedManager() runs, because that call reads it.
    ASSERT_TRUE(PropertyList::writeFile(root, bookmarksPath));
    auto& m = loadedManager();
    EXPECT_EQ(top10(m), (std::vector<std::string>{"s3", "s2", "s1"}));
}

// Local servers are listed by name, then by type, ignoring case; a resolution
// gives its entry an address.
TEST_F(SmartCollectionsTest, LocalServersFromServiceDiscovery)
{
    FakeServices services;
    services.services = {{1, {"b", "_http._tcp."}}, {2, {"A", "_https._tcp."}}, {3, {"a", "_ftp._tcp."}}};
    KindaSmartFolderManager::setNetworkServicesProvider([&services]() -> NetworkServiceSource* { return &services; });
    auto& m = loadedManager();
    // The provider already offers three services, but the folder stays empty until a change is
    // announced.
    EXPECT_EQ(m.rendezvousFolder()->count(), 0u);

    NoteRecorder notes({kBookmarkItemChangedNotification});
    NotificationCenter::defaultCenter().post(NetworkServiceSource::kServicesChangedNotification, &services);
    // Ignoring case, "a" and "A" are the same name, so the type decides and FTP comes before
    // Secure Web; "b" follows although its id is the lowest.
    EXPECT_EQ(titles(*m.rendezvousFolder()), (std::vector<std::string>{"a (FTP)", "A (Secure Web)", "b (Web)"}));
    // Each comparison adds 0 or 1, counting only notes sent for the collection itself. Three
    // entries arrive but one note is expected, so the refill must be announced as a whole and not
    // per child.
    std::size_t collectionNotes = 0;
    for (const auto& n : notes.notes)
        collectionNotes += n.object == m.rendezvousFolder()->notificationObject();
    EXPECT_EQ(collectionNotes, 1u);

    auto entry = std::dynamic_pointer_cast<RendezvousBookmark>(m.rendezvousFolder()->objectAtIndex(2));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->serviceID(), 1);
    EXPECT_FALSE(entry->resolved());
    // The resolution names its entry by the notificationObject() pointer carried as an integer,
    // while the notification's own object is null. The value must be built the same way as here
    // for the entry to recognise it.
    Value info = Value::dictionary(
        {{NetworkServiceSource::kServiceClientKey,
          Value(static_cast<long long>(reinterpret_cast<std::intptr_t>(entry->notificationObject())))},
         {NetworkServiceSource::kServiceURLKey, Value("http://192.168.1.5:80/")}});
    NotificationCenter::defaultCenter().post(NetworkServiceSource::kServiceResolvedNotification, nullptr, info);
    EXPECT_TRUE(entry->resolved());
    EXPECT_EQ(entry->url(), "http://192.168.1.5:80/");

    // The list is made afresh on every change.
    services.services.erase(3);
    NotificationCenter::defaultCenter().post(NetworkServiceSource::kServicesChangedNotification, &services);
    EXPECT_EQ(titles(*m.rendezvousFolder()), (std::vector<std::string>{"A (Secure Web)", "b (Web)"}));
}

// Contacts come from the vCard files of the allowed folder: one bookmark per
// contact with a web address, titled by the card's kind and names; nothing
// without permission; a changed file fills the collection again.
TEST_F(SmartCollectionsTest, AddressBookFromAVCardFolder)
{
    auto& m = loadedManager();
    std::string folder = makeTempDir("contacts");
    writeFile(folder + "/people.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\n"
              "URL:http://jane.example/blog\r\nitem1.URL;TYPE=pref:http://jane.ex\r\n ample/\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Roe;Rick;;;\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Smith;Ann;;;\r\nX-EVOLUTION-NAMEORDER:LASTFIRST\r\n"
              "URL:http://ann.example/\r\nEND:VCARD\r\n");
    // These cards end lines with a bare LF. The escaped comma becomes part of "Acme, Inc.", the
    // unit after the semicolon is left out, and the person follows in brackets. The others cover
    // the fallbacks: a company without a name, a card with no name at all, and one with just a
    // formatted name.
    writeFile(folder + "/companies.vcf",
              "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane\nORG:Acme\\, Inc.;Sales\nX-ABShowAs:COMPANY\n"
              "URL:http://acme.example/\nEND:VCARD\n"
              "BEGIN:VCARD\nVERSION:4.0\nKIND:org\nURL:http://nameless.example/\nEND:VCARD\n"
              "BEGIN:VCARD\nVERSION:3.0\nURL:http://nobody.example/\nEND:VCARD\n"
              "BEGIN:VCARD\nVERSION:4.0\nFN:Only Formatted\nURL:http://fn.example/\nEND:VCARD\n");
    // A valid card in a file without the vcf extension, which must not show up in the list.
    writeFile(folder + "/notes.txt", "BEGIN:VCARD\nN:Not;Read\nURL:http://no.example/\nEND:VCARD\n");

    m.loadAddressBookWithPermission();
    EXPECT_EQ(m.addressBookFolder()->count(), 0u);

    QVContactsAccess::allow(folder);
    m.loadAddressBookWithPermission();
    std::vector<Value> got;
    for (const auto& c : m.addressBookFolder()->children())
        got.push_back(shape(*c));
    // Cards from companies.vcf come before those from people.vcf, although that file was written
    // second; within a file the cards keep their order.
    EXPECT_EQ(got, (std::vector<Value>{bmShape("Acme, Inc. (Jane Doe)", "http://acme.example/"),
                                       bmShape("<No Company Name>", "http://nameless.example/"),
                                       bmShape("<No Name>", "http://nobody.example/"),
                                       bmShape("Only Formatted", "http://fn.example/"),
                                       bmShape("Jane Doe", "http://jane.example/"),
                                       bmShape("Smith Ann", "http://ann.example/")}));
    // Contacts are not stored with the bookmarks.
    EXPECT_TRUE(m.saveBookmarks());
    EXPECT_EQ(readFile(bookmarksPath).find("acme.example"), std::string::npos);

    writeFile(folder + "/new.vcf", "BEGIN:VCARD\nN:New;Nick\nURL:http://nick.example/\nEND:VCARD\n");
    // No load is requested here: the new file alone must bring the count from 6 to 7, and the loop
    // has to run for that to happen.
    EXPECT_TRUE(RunLoop::runUntil([&] { return m.addressBookFolder()->count() == 7; }, 20));

    QVContactsAccess::deny();
    // Loading again after the refusal must also remove the seven contacts already listed, not just
    // skip reading.
    m.loadAddressBookWithPermission();
    EXPECT_EQ(m.addressBookFolder()->count(), 0u);
}

// The status is remembered; only "authorized" with a folder reads contacts.
TEST_F(SmartCollectionsTest, ContactsAccessStatus)
{
    using S = ContactsAuthorizationStatus;
    using R = QVContactsAccess::Request;
    EXPECT_EQ(QVContactsAccess::authorizationStatus(), S::NotDetermined);
    EXPECT_FALSE(QVContactsAccess::isAuthorized());
    // Lists what a request does for each status: ask, answer yes at once, or show the notice.
    // Limited counts as a refusal here.
    const std::pair<S, R> table[] = {{S::NotDetermined, R::Ask}, {S::Authorized, R::AnswerYes},
                                     {S::Denied, R::ShowUnavailable}, {S::Restricted, R::ShowUnavailable},
                                     {S::Limited, R::ShowUnavailable}};
    for (auto [status, request] : table)
        EXPECT_EQ(QVContactsAccess::requestFor(status), request) << int(status);
    // Writes the stored number directly, bypassing allow() and deny(), to check how it is read
    // back.
    PreferenceManager::sharedInstance().setPref(kOrvanePrefContactsAccess, std::int32_t(4));
    EXPECT_EQ(QVContactsAccess::authorizationStatus(), S::Limited);
    EXPECT_FALSE(QVContactsAccess::isAuthorized());
    PreferenceManager::sharedInstance().setPref(kOrvanePrefContactsAccess, std::int32_t(3));
    EXPECT_FALSE(QVContactsAccess::isAuthorized()) << "no folder named";
    // allow() supplies the folder that was missing a moment ago, and that completes the
    // authorization.
    QVContactsAccess::allow(homeDir());
    EXPECT_TRUE(QVContactsAccess::isAuthorized());
    QVContactsAccess::deny();
    EXPECT_EQ(QVContactsAccess::authorizationStatus(), S::Denied);
    EXPECT_EQ(QVContactsAccess::unavailableMessage(), "Contacts access is unavailable");
}

} // namespace
