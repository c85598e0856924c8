// Pasteboard items as MIME data, without a display: what another program's drop
// or paste brings in.

#include "platform/PasteboardMime.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvane;

namespace {

Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }

} // namespace

TEST(PasteboardMime, PrivateTypesThatNameNoTextAreNotRead)
{
    // Another program offers private types of ours beside its links; a type whose
    // name decodes to bytes that are no UTF-8 text is none of ours and is left out.
    PasteboardMime::MimeData foreign{
        {"text/uri-list", bytes("https://a.example/\r\nhttps://b.example/\r\n")},
        {"application/x-orvane-type.org.example.kept", bytes("kept")},
        {"application/x-orvane-type.org.example_ff_16", bytes("escaped")},
        {"application/x-orvane-type.org.example\xff", bytes("raw")},
    };
    auto items = PasteboardMime::itemsFromMimeData(foreign);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->types(), (std::vector<std::string>{kPasteboardTypeURL, "org.example.kept"}));
    EXPECT_EQ(items[1]->types(), (std::vector<std::string>{kPasteboardTypeURL}));

    // Dragged on from one of our windows to another, every item keeps every type
    // under its own name.
    auto again = PasteboardMime::itemsFromMimeData(PasteboardMime::mimeDataForItems(items));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0]->dataForType("org.example.kept"), bytes("kept"));
    EXPECT_EQ(again[0]->dataForType(kPasteboardTypeURL), bytes("https://a.example/"));
    EXPECT_EQ(again[1]->types(), (std::vector<std::string>{kPasteboardTypeURL}));
}

TEST(PasteboardMime, ItemListEntriesWhoseTypeNamesAreNoTextAreLeftOut)
{
    // An item list as our windows write it, with one type name whose bytes another
    // program made invalid UTF-8: the item comes through without that type.
    auto list = PropertyList::toBinary(Value::array({Value::dictionary(
        {{kPasteboardTypeURL, Value(bytes("https://a.example/"))}, {"org.example.kept", Value(bytes("k"))}, {"bad?", Value(bytes("x"))}})}));
    ASSERT_TRUE(list);
    const std::size_t at = list->find("bad?");
    ASSERT_NE(at, std::string::npos);
    (*list)[at + 3] = '\xff';
    auto items = PasteboardMime::itemsFromMimeData({{PasteboardMime::kItemsMimeType, bytes(*list)}});
    ASSERT_EQ(items.size(), 1u);
    auto types = items[0]->types();
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"org.example.kept", kPasteboardTypeURL}));
    auto again = PasteboardMime::itemsFromMimeData(PasteboardMime::mimeDataForItems(items));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->dataForType("org.example.kept"), bytes("k"));
}
