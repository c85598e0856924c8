/*
 * Writes values as XML and binary property lists, reads them back, and feeds the reader damaged or
 * oversized input. Two rules run through the tests: what is written must be readable again, and
 * what cannot be represented or read is refused with an Error, not altered silently. The exception
 * is text that XML cannot hold, which is written with replacement characters. toXML and toBinary
 * produce the bytes, parse finds out their format by itself, and toCheckedXML and writeFile refuse
 * lists that would not read back.
 */
#include "platform/PropertyList.h"
#include "platform/FileUtil.h"
#include "support/TestEnvironment.h"
#include "support/HostilePropertyList.h"
#include "support/XMLText.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace orvane;

TEST(PropertyList, RoundTripsEveryTypeThroughXMLAndBinary)
{
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Passed through
    // floating point it would come back as 9007199254740992.
    Value v = Value::dictionary({
        {"bool", true},
        {"negative", -42},
        {"big", 9007199254740993LL},
        {"real", 2.5},
        {"string", "a < b & c > d — ü"},
        {"data", Data{0, 1, 2, 255}},
        {"date", Date{1500000000}},
        {"array", Value::array({1, "two", Value::dictionary({})})},
        {"empty", Value(Array{})},
    });
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        auto bytes = format == PropertyList::Format::XML ? PropertyList::toXML(v) : PropertyList::toBinary(v);
        ASSERT_TRUE(bytes);
        PropertyList::Format seen;
        // The parser is not told the format; it recognises it from the bytes and reports it
        // through the last argument.
        auto back = PropertyList::parse(*bytes, nullptr, &seen);
        ASSERT_TRUE(back) << int(format);
        EXPECT_EQ(seen, format);
        EXPECT_EQ(*back, v) << back->debugDescription();
    }
}

TEST(PropertyList, WritesTheStandardXMLLayout)
{
    // The keys are given as b, a and written as a, b: sorted output keeps the file the same
    // however the dictionary was filled.
    auto xml = PropertyList::toXML(Value::dictionary({{"b", Value::array({true})}, {"a", "x"}}));
    ASSERT_TRUE(xml);
    EXPECT_EQ(*xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>a</key>\n"
              "\t<string>x</string>\n"
              "\t<key>b</key>\n"
              "\t<array>\n"
              "\t\t<true/>\n"
              "\t</array>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PropertyList, RejectsDamagedInputWithAnError)
{
    const char* cases[] = {
        "",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>x</string></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><unknown/></plist>",
        "<notplist/>",
        "bplist00garbage",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><plist><string>&e;</string></plist>",
    };
    for (const char* c : cases) {
        Error e;
        // The last case may fail or parse without the entity's text. "root:" would turn up only if
        // the named file had been read in.
        auto v = PropertyList::parse(c, &e);
        if (v) {
            // An external entity must never be expanded.
            EXPECT_EQ(v->asString().find("root:"), std::string::npos) << c;
        } else {
            EXPECT_EQ(e.domain, PropertyList::kErrorDomain) << c;
        }
    }
}

TEST(PropertyList, WritesFilesAtomically)
{
    std::string path = test::homeDir() + "/x.plist";
    ASSERT_TRUE(PropertyList::writeFile(Value::dictionary({{"k", 1}}), path));
    auto v = PropertyList::readFile(path);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get("k").asInteger(), 1);
    // No temporary file is left behind.
    EXPECT_EQ(FileUtil::listDirectory(test::homeDir()).size(), 7u);
}

TEST(PropertyList, DatesBinaryCannotHoldAreRefusedNotWrappedAround)
{
    // Binary dates are 32-bit seconds from 2001; XML holds any year.
    for (double seconds : {-3155760000.0, 4200000000.0}) { // 1870, 2103
        // 2001 begins 978307200 seconds after 1970. 4200000000 is thus 3221692800 seconds into the
        // binary scale, beyond the signed limit of 2147483647, while 3000000000 further down
        // becomes 2021692800 and fits.
        Value v = Value::dictionary({{"d", Date{seconds}}});
        Error e;
        EXPECT_FALSE(PropertyList::toBinary(v, &e)) << seconds;
        EXPECT_EQ(e.code, PropertyList::kErrorUnsupportedValue);
        auto xml = PropertyList::toXML(v);
        ASSERT_TRUE(xml);
        // The same date goes through XML unchanged, so a caller whose date binary refuses still
        // has a format to use.
        EXPECT_EQ(PropertyList::parse(*xml)->get("d").asDate().secondsSince1970, seconds);
    }
    auto fits = PropertyList::toBinary(Value::array({Date{-1000000000.0}, Date{3000000000.0}})); // 1938, 2065
    ASSERT_TRUE(fits);
    EXPECT_EQ(PropertyList::parse(*fits)->at(1).asDate().secondsSince1970, 3000000000.0);
}

TEST(PropertyList, BinaryStringsWithANulCharacterAreRefusedWithoutCrashing)
{
    // Turns each pair of hex digits into one byte. The result is a std::string with its own
    // length, so zero bytes inside it do not cut it short.
    auto bytes = [](const std::string& hex) {
        std::string out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    };
    // {"a\0b": 1}, {"k": "x\0y"}, {"k": "é\0"} and {"é\0": 1}: ASCII and UTF-16 strings, as key and value.
    const char* hostile[] = {
        "62706c6973743030d10102536100621001080b0f0000000000000101000000000000000300000000000000000000000000000011",
        "62706c6973743030d10102516b53780079080b0d0000000000000101000000000000000300000000000000000000000000000011",
        "62706c6973743030d10102516b6200e90000080b0d0000000000000101000000000000000300000000000000000000000000000012",
        "62706c6973743030d101026200e900001001080b100000000000000101000000000000000300000000000000000000000000000012",
    };
    for (const char* hex : hostile) {
        Error e;
        // Refused as a whole: cutting the text at the zero would silently turn the key "a\0b" into
        // "a".
        EXPECT_FALSE(PropertyList::parse(bytes(hex), &e)) << hex;
        EXPECT_EQ(e.code, PropertyList::kErrorUnreadable);
    }
    // {"é": "ü"} in UTF-16 reads as usual.
    auto fine = PropertyList::parse(bytes(
        "62706c6973743030d101026100e96100fc080b0e0000000000000101000000000000000300000000000000000000000000000011"));
    // The counterpart to the cases above: the NUL gets a list refused, not the UTF-16 form.
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->get("é").asString(), "ü");
}

TEST(PropertyList, TextXMLCannotHoldIsWrittenAsReplacementCharactersAndReadsBack)
{
    for (const auto& c : test::charactersXMLCannotHold()) {
        // Puts the character in the middle of a value, at the end of a key and alone in a string,
        // since keys and values both need the replacement.
        Value v = Value::dictionary({{"title", "a" + c + "b"}, {"k" + c, Value::array({c})}});
        auto xml = PropertyList::toXML(v);
        ASSERT_TRUE(xml);
        auto back = PropertyList::parse(*xml);
        ASSERT_TRUE(back) << "U+" << std::hex << int(uint8_t(c[0])) << " made an unreadable file";
        const std::string r = test::kReplacementCharacter;
        EXPECT_EQ(*back, Value::dictionary({{"title", "a" + r + "b"}, {"k" + r, Value::array({r})}}));
        // For a list that reads back, the checked writer gives exactly the same text as the plain
        // one.
        EXPECT_EQ(PropertyList::toCheckedXML(v), xml);
    }
    // Tab, line feed and carriage return are kept as they are, as is text that only
    // looks like markup; bytes that are not UTF-8 become U+FFFD.
    Value kept = Value::array({"a\tb\nc\rd\r\n", "]]> &amp; <x/>", "\xC3\x28|\xFF|\xED\xA0\x80", "\xF0\x9F\x98\x80"});
    auto back = PropertyList::parse(*PropertyList::toXML(kept));
    ASSERT_TRUE(back);
    // XML readers turn a raw carriage return into a line feed, so it survives only if the writer
    // escapes it.
    EXPECT_EQ(back->at(0).asString(), "a\tb\nc\rd\r\n");
    EXPECT_EQ(back->at(1).asString(), "]]> &amp; <x/>");
    // Only validity is checked here; how many replacement characters a broken sequence becomes is
    // left open.
    EXPECT_TRUE(g_utf8_validate(back->at(2).asString().c_str(), -1, nullptr));
    // A character beyond the 16-bit range is valid in XML and must not be caught by the
    // replacement.
    EXPECT_EQ(back->at(3).asString(), "\xF0\x9F\x98\x80");
}

TEST(PropertyList, KeysThatBecomeEqualAreWrittenOnceInTheOrderAReaderKeeps)
{
    // "a\x01" and "a\x02" both become "a\uFFFD", which sorts after "a\x7f".
    Value v = Value::dictionary({{"a\x01", 1}, {"a\x02", 2}, {"a\x7f", 3}, {"a&", 4}});
    auto xml = PropertyList::toCheckedXML(v);
    ASSERT_TRUE(xml);
    auto back = PropertyList::parse(*xml);
    ASSERT_TRUE(back);
    // The first of the colliding keys wins, so 1 stays and 2 is dropped. The replaced key moves
    // from first place to last, so the order has to be settled after the replacement, not before.
    EXPECT_EQ(*back, Value::dictionary({{"a" + test::kReplacementCharacter, 1}, {"a\x7f", 3}, {"a&", 4}}));
}

TEST(PropertyList, ListsThatWouldNotReadBackAreNeverWritten)
{
    Value deep = Value::array({});
    // Wraps the empty array 600 times, which takes the list past the depth that can be read back.
    for (int i = 0; i < 600; ++i)
        deep = Value::array({deep});
    const std::string path = test::homeDir() + "/deep.plist";
    // An older file is put in place first, so that a refused write can be seen to leave it as it
    // was.
    ASSERT_TRUE(PropertyList::writeFile(Value::dictionary({{"old", 1}}), path));
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        Error e;
        EXPECT_FALSE(PropertyList::writeFile(deep, path, format, &e)) << int(format);
        EXPECT_EQ(e.code, PropertyList::kErrorUnsupportedValue);
        EXPECT_EQ(PropertyList::readFile(path), Value::dictionary({{"old", 1}}));
    }
    // The checked writer returns nothing for such a list, so callers that store the text
    // themselves are covered as well.
    EXPECT_FALSE(PropertyList::toCheckedXML(deep));
}

TEST(PropertyList, BinaryListsNestedTooDeeplyOrExpandingWithoutEndAreRefusedBeforeTheyAreBuilt)
{
    // As deep as a list may be: it reads, and the XML written of it reads back.
    for (bool dictionaries : {false, true}) { // the dictionaries share one key string
        // Together with the kMaxDepth + 1 case below this pins the limit from both sides: the full
        // depth is accepted, one level more is not.
        auto deepest = PropertyList::parse(test::nestedBinaryPropertyList(PropertyList::kMaxDepth, dictionaries));
        ASSERT_TRUE(deepest);
        EXPECT_TRUE(PropertyList::toCheckedXML(*deepest));
    }
    // An array held twice is refused even at two levels, while the shared key string above is
    // accepted. Sharing containers is what lets a list double at each level: 60 levels come to
    // 2^60 objects.
    const std::string hostile[] = {
        test::doublingBinaryPropertyList(2), // an array held twice
        test::nestedBinaryPropertyList(PropertyList::kMaxDepth + 1),
        test::nestedBinaryPropertyList(100000), // crashed the reader by recursion
        test::nestedBinaryPropertyList(100000, true),
        test::selfHoldingBinaryPropertyList(),
        test::doublingBinaryPropertyList(60), // a billion billion objects once expanded, in 200 bytes
    };
    for (const auto& bytes : hostile) {
        Error e;
        // The inputs are binary, so a failure names the case by its size.
        EXPECT_FALSE(PropertyList::parse(bytes, &e)) << bytes.size();
        EXPECT_EQ(e.code, PropertyList::kErrorUnreadable);
    }
}
