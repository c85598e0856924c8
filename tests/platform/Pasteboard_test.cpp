/*
 * Checks Pasteboard within one process: names and release, declared types, reading a value as
 * data, string or property list, several items, owners and change handlers. The tests work on
 * uniquely named pasteboards and release them at the end, so contents do not leak from one test
 * into another. Data is either set directly or supplied by an owner when a declared type is first
 * read; LazyOwner stands in for such an owner.
 */
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The two counters let a test tell a stored value from a fresh request: asked grows with each
// request for data, lost with each notice that the pasteboard has a new owner.
struct LazyOwner : PasteboardOwner {
    int asked = 0;
    int lost = 0;
    void provideDataForType(Pasteboard& pb, const std::string& type) override
    {
        ++asked;
        pb.setString("lazy " + type, type);
        (void)pb.stringForType(type); // reading its own pasteboard does not ask again
    }
    void pasteboardChangedOwner(Pasteboard&) override { ++lost; }
};

} // namespace

TEST(Pasteboard, NamedUniqueAndReleasedPasteboards)
{
    auto general = Pasteboard::generalPasteboard();
    EXPECT_EQ(general, Pasteboard::pasteboardWithName(Pasteboard::kNameGeneral));
    auto a = Pasteboard::pasteboardWithUniqueName();
    auto b = Pasteboard::pasteboardWithUniqueName();
    EXPECT_NE(a->name(), b->name());
    // Until it is released, a name leads to the same object, not to a copy.
    EXPECT_EQ(Pasteboard::pasteboardWithName(a->name()), a);
    a->setString("kept", kPasteboardTypeString);
    a->releaseGlobally();
    // The name now gives a fresh pasteboard; the released object still works.
    auto again = Pasteboard::pasteboardWithName(a->name());
    EXPECT_NE(again, a);
    EXPECT_TRUE(again->types().empty());
    EXPECT_EQ(a->stringForType(kPasteboardTypeString), "kept");
    // Looking up the released name registered a second pasteboard under it, which needs a release
    // of its own.
    again->releaseGlobally();
    b->releaseGlobally();
}

TEST(Pasteboard, DeclaresTypesAndCountsChanges)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    long start = pb->changeCount();
    // Declaring replaces the contents and moves the change count by exactly one.
    long count = pb->declareTypes({"a", "b"}, nullptr);
    EXPECT_EQ(count, start + 1);
    EXPECT_EQ(pb->types(), (std::vector<std::string>{"a", "b"}));
    // Declared without data: nothing to read, not an empty string.
    EXPECT_FALSE(pb->stringForType("a"));
    EXPECT_FALSE(pb->dataForType("zzz"));
    EXPECT_EQ(pb->addTypes({"c", "a"}, nullptr), count); // adding types is no new content
    // "a" was there already, so only "c" is added, at the end; the existing order stays.
    EXPECT_EQ(pb->types(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(pb->setString("text é", "b"));
    EXPECT_EQ(pb->stringForType("b"), "text é");
    // The order of the argument decides, not that of the pasteboard. "x" is missing and "c" comes
    // before "b"; that "c" has no data yet does not matter.
    EXPECT_EQ(pb->availableTypeFromArray({"x", "c", "b"}), "c");
    // One above count, which also shows that addTypes and setString in between left the change
    // count alone.
    EXPECT_EQ(pb->clearContents(), count + 1);
    EXPECT_TRUE(pb->pasteboardItems().empty());
    // Setting data on an empty pasteboard makes the first item.
    pb->setData(Data{1, 2, 3}, "bytes");
    EXPECT_EQ(pb->dataForType("bytes"), (Data{1, 2, 3}));
    EXPECT_FALSE(pb->stringForType("nope"));
    pb->releaseGlobally();
}

TEST(Pasteboard, ValuesReadInEveryForm)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    Value list = Value::array({Value::array({"http://a/"}), Value::array({"A"})});
    ASSERT_TRUE(pb->setPropertyList(list, "list"));
    EXPECT_EQ(pb->propertyListForType("list"), list);
    // The list is stored as XML text, so it can be read as a string too.
    EXPECT_TRUE(pb->stringForType("list")->find("<plist") != std::string::npos);
    pb->setString("not a plist", "text");
    // Readable text that is no property list gives nothing; it is not wrapped into a string value.
    EXPECT_FALSE(pb->propertyListForType("text"));
    pb->setData(Data{0xFF, 0xFE}, "binary");
    EXPECT_FALSE(pb->stringForType("binary")); // not UTF-8
    pb->setData(Data{'h', 'i', 0}, "c-string");
    // The closing zero byte is dropped: three bytes in, two characters out.
    EXPECT_EQ(pb->stringForType("c-string"), "hi");
    EXPECT_FALSE(pb->setPropertyList(Value(), "null")); // nothing to serialise
    pb->releaseGlobally();
}

TEST(Pasteboard, ItemsKeepTheirOwnTypes)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->clearContents();
    std::vector<std::shared_ptr<PasteboardItem>> items;
    for (const char* url : {"https://one/", "https://two/"}) {
        auto item = std::make_shared<PasteboardItem>();
        item->setString(url, kPasteboardTypeURL);
        items.push_back(item);
    }
    items[0]->setString("one", kPasteboardTypeString);
    items[1]->addType("declared-only");
    ASSERT_TRUE(pb->writeObjects(items));
    ASSERT_EQ(pb->pasteboardItems().size(), 2u);
    // Items are copied in: changing the original later changes nothing.
    items[0]->setString("changed", kPasteboardTypeString);
    EXPECT_EQ(pb->stringForType(kPasteboardTypeString), "one");
    // The pasteboard itself reports the types of its first item only, so "declared-only" on the
    // second item is missing here.
    EXPECT_EQ(pb->types(), (std::vector<std::string>{kPasteboardTypeURL, kPasteboardTypeString}));
    const auto& second = *pb->pasteboardItems()[1];
    EXPECT_EQ(second.stringForType(kPasteboardTypeURL), "https://two/");
    EXPECT_TRUE(second.hasType("declared-only"));
    // A type can be present without data, so hasType alone does not promise that a read succeeds.
    EXPECT_FALSE(second.dataForType("declared-only"));
    pb->releaseGlobally();
}

TEST(Pasteboard, OwnerProvidesDeclaredDataOnDemand)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    LazyOwner owner;
    pb->declareTypes({"late"}, &owner);
    EXPECT_EQ(owner.asked, 0);
    EXPECT_EQ(pb->stringForType("late"), "lazy late");
    EXPECT_EQ(pb->stringForType("late"), "lazy late");
    EXPECT_EQ(owner.asked, 1); // provided once, then stored
    // The owner answers only for declared types; the unchanged counter below shows it was not
    // asked.
    EXPECT_FALSE(pb->stringForType("undeclared"));
    EXPECT_EQ(owner.asked, 1);
    // A new declaration tells the previous owner that it has lost the pasteboard. From here on
    // there is no owner, so reading "other" finds nothing and asks nobody.
    pb->declareTypes({"other"}, nullptr);
    EXPECT_EQ(owner.lost, 1);
    EXPECT_FALSE(pb->stringForType("other"));
    EXPECT_EQ(owner.asked, 1);
    pb->releaseGlobally();
}

TEST(Pasteboard, AssociatedValuesAndChangeHandlers)
{
    auto pb = Pasteboard::pasteboardWithUniqueName();
    pb->setAssociatedValue("extras", Value::array({"x"}));
    EXPECT_EQ(pb->associatedValue("extras"), Value::array({"x"}));
    EXPECT_TRUE(pb->associatedValue("missing").isNull());
    int changes = 0;
    auto token = pb->addChangeHandler([&](Pasteboard&) { ++changes; });
    pb->declareTypes({"a"}, nullptr);
    pb->setString("x", "a");
    // One call for the declaration and one for the string.
    EXPECT_EQ(changes, 2);
    pb->removeChangeHandler(token);
    pb->clearContents();
    EXPECT_EQ(changes, 2);
    pb->releaseGlobally();
}
