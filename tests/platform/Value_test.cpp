/*
 * Pins down the rules of the property list value: which kinds convert into each other, when two
 * values are equal, how far a copy is independent, and what absent things answer. Reading falls
 * back to null or a neutral value, while operator[] and mutableArray change the value they are
 * called on. The last test guards the destruction of extremely deep trees.
 */
#include "platform/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvane;

TEST(Value, AccessorsConvertOnlyBetweenNumbersAndFallBackOtherwise)
{
    // Each row lists one value and the answers of all four accessors when no fallback is given. A
    // boolean reads as the number 1 or 0 but not as text, and reals are cut towards zero, so 2.9
    // gives 2 and -2.9 gives -2.
    struct Case {
        Value v;
        bool asBool;
        std::int64_t asInteger;
        double asReal;
        std::string asString;
    } cases[] = {
        {Value(), false, 0, 0, ""},
        {true, true, 1, 1, ""},
        {0, false, 0, 0, ""},
        {-7, true, -7, -7, ""},
        {2.9, true, 2, 2.9, ""},
        {-2.9, true, -2, -2.9, ""},
        {"12", false, 0, 0, "12"},          // strings are not numbers here
        {Data{1}, false, 0, 0, ""},
        {Value::array({1}), false, 0, 0, ""},
        {1e300, true, INT64_MAX, 1e300, ""}, // clamped, not undefined
        {-1e300, true, INT64_MIN, -1e300, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.debugDescription());
        EXPECT_EQ(c.v.asBool(), c.asBool);
        EXPECT_EQ(c.v.asInteger(), c.asInteger);
        EXPECT_DOUBLE_EQ(c.v.asReal(), c.asReal);
        EXPECT_EQ(c.v.asString(), c.asString);
    }
    // NaN has no nearest integer, so the caller's fallback is used, unlike 1e300, which is
    // clamped.
    EXPECT_EQ(Value(std::nan("")).asInteger(99), 99);
    EXPECT_EQ(Value("x").asInteger(5), 5);
    EXPECT_TRUE(Value("x").asBool(true));
}

TEST(Value, EqualityIsDeepAndComparesNumbersByValue)
{
    EXPECT_EQ(Value(3), Value(3.0));
    EXPECT_NE(Value(3), Value(3.5));
    EXPECT_NE(Value(true), Value(1)); // a boolean is not the number 1 in a property list
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_EQ(Value(), Value(nullptr));
    Value a = Value::dictionary({{"k", Value::array({1, "x", Value::dictionary({{"d", Date{5}}})})}});
    // Differs from the first tree only in 1.0 for 1, which shows that numbers are compared by
    // value at every depth.
    Value b = Value::dictionary({{"k", Value::array({1.0, "x", Value::dictionary({{"d", Date{5}}})})}});
    EXPECT_EQ(a, b);
    b["k"].mutableArray()[2]["d"] = Date{6};
    EXPECT_NE(a, b);
}

TEST(Value, CopiesAreIndependentAtEveryDepth)
{
    Value original = Value::dictionary({{"inner", Value::dictionary({{"n", 1}})}, {"list", Value::array({1, 2})}});
    Value copy = original;
    // Writes two levels down: a copy still sharing its inner dictionary would change the original
    // as well.
    copy["inner"]["n"] = 2;
    copy["list"].push(3);
    copy.set("new", "x");
    EXPECT_EQ(original.get("inner").get("n").asInteger(), 1);
    EXPECT_EQ(original.get("list").size(), 2u);
    EXPECT_FALSE(original.has("new"));
    EXPECT_EQ(copy.get("inner").get("n").asInteger(), 2);
    EXPECT_EQ(copy.get("list").size(), 3u);

    copy.erase("inner");
    EXPECT_TRUE(original.has("inner"));
}

TEST(Value, MissingKeysIndexesAndWrongTypesAnswerNull)
{
    Value d = Value::dictionary({{"a", 1}});
    EXPECT_TRUE(d.get("missing").isNull());
    EXPECT_TRUE(Value("text").get("a").isNull());
    EXPECT_TRUE(Value::array({1}).at(1).isNull());
    EXPECT_TRUE(d.at(0).isNull());
    EXPECT_EQ(Value("text").size(), 0u);
    EXPECT_TRUE(Value(5).asArray().empty());
    EXPECT_TRUE(Value(5).asDictionary().empty());

    // Mutable access turns a non-container into an empty one.
    Value v = 5;
    // The 5 is lost: the value becomes an empty dictionary before the key is added.
    v["k"] = "x";
    EXPECT_TRUE(v.isDictionary());
    EXPECT_EQ(v.get("k").asString(), "x");
}

TEST(Value, DatesConvertBetweenThe1970And2001Epochs)
{
    Date d = Date::fromReferenceDate(0);
    // The two epochs lie 11323 days apart, and 11323 times 86400 seconds is 978307200.
    EXPECT_DOUBLE_EQ(d.secondsSince1970, 978307200.0);
    EXPECT_DOUBLE_EQ(Date{0}.secondsSinceReferenceDate(), -978307200.0);
    EXPECT_DOUBLE_EQ(Date::fromReferenceDate(123.5).secondsSinceReferenceDate(), 123.5);
    double now = Date::now().secondsSince1970;
    // Wide bounds that catch a wrong unit or epoch; milliseconds, for one, would be near 1e12.
    EXPECT_GT(now, 1.6e9);
    EXPECT_LT(now, 4.1e9);
}

TEST(Value, TreesOfAnyDepthAreDestroyedWithoutRecursion)
{
    // Far deeper than any stack holds when each level is a destructor call.
    for (bool dictionaries : {false, true}) {
        Value node = Value::array({"leaf"});
        // Each round wraps the tree so far in one more level, a million in all.
        for (int i = 0; i < 1000000; ++i)
            node = dictionaries ? Value::dictionary({{"k", node}, {"n", i}}) : Value::array({node, i});
        // Asks by key first: get answers null on an array, and then at(0) fetches the child.
        Value shared = node.get("k").isNull() ? node.at(0) : node.get("k"); // part of the tree, held twice
        // Frees the root alone, as the level below is still held by shared; the long chain goes
        // when shared leaves its scope.
        node = Value();
        EXPECT_EQ(shared.type(), dictionaries ? Value::Type::Dictionary : Value::Type::Array);
        EXPECT_EQ(shared.size(), 2u);
    }
}
