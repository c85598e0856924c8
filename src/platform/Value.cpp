/*
 * Implements a variant value whose arrays and dictionaries are shared between copies and cloned on
 * the first change. Reading with the wrong type gives a fallback or a shared empty object instead
 * of failing, so lookups can be chained without checks. Changes to containers go through
 * mutableArray() and mutableDictionary(), which detach from other copies first. Destruction takes
 * nested containers apart in a loop rather than by recursion.
 */
#include "platform/Value.h"

#include <cmath>
#include <ostream>
#include <sstream>
#include <sys/time.h>

namespace orvane {

Date Date::now()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return Date{double(tv.tv_sec) + double(tv.tv_usec) / 1e6};
}

// One lasting object, so that get() and at() can return a reference even when they find nothing.
const Value& Value::null()
{
    static const Value n;
    return n;
}

// Strings are not interpreted here: the text "true" gives the fallback.
bool Value::asBool(bool fallback) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v);
    case Type::Integer: return std::get<std::int64_t>(m_v) != 0;
    case Type::Real: return std::get<double>(m_v) != 0;
    default: return fallback;
    }
}

std::int64_t Value::asInteger(std::int64_t fallback) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v) ? 1 : 0;
    case Type::Integer: return std::get<std::int64_t>(m_v);
    case Type::Real: {
        double d = std::get<double>(m_v);
        if (std::isnan(d))
            return fallback;
        // Converting a double outside the 64-bit range is undefined, so large values saturate. The
        // limit lies slightly below 2^63 (about 9.223e18), so the values in between saturate too.
        // Others are cut toward zero: -3.9 gives -3.
        if (d >= 9.2e18)
            return INT64_MAX;
        if (d <= -9.2e18)
            return INT64_MIN;
        return std::int64_t(d);
    }
    default: return fallback;
    }
}

double Value::asReal(double fallback) const
{
    switch (type()) {
    case Type::Bool: return std::get<bool>(m_v) ? 1 : 0;
    case Type::Integer: return double(std::get<std::int64_t>(m_v));
    case Type::Real: return std::get<double>(m_v);
    default: return fallback;
    }
}

const std::string& Value::asString() const
{
    // Static because a reference is returned; a temporary would be gone by the time the caller
    // reads it.
    static const std::string empty;
    return isString() ? std::get<std::string>(m_v) : empty;
}

const Data& Value::asData() const
{
    static const Data empty;
    return isData() ? std::get<Data>(m_v) : empty;
}

Date Value::asDate() const { return isDate() ? std::get<Date>(m_v) : Date{}; }

const Array& Value::asArray() const
{
    static const Array empty;
    return isArray() ? *std::get<std::shared_ptr<Array>>(m_v) : empty;
}

const Dictionary& Value::asDictionary() const
{
    static const Dictionary empty;
    return isDictionary() ? *std::get<std::shared_ptr<Dictionary>>(m_v) : empty;
}

Value::~Value()
{
    if (!isArray() && !isDictionary())
        return;
    // Nested containers this value alone holds are moved out and taken apart one at
    // a time, so each destructor below meets only a flat container.
    std::vector<Value> pending;
    // Without this, destroying an array nested 100000 deep would recurse as deep and could exhaust
    // the stack. Here v hands its inner containers to the list before it is destroyed, so the
    // depth turns into loop passes.
    takeNestedContainers(pending);
    while (!pending.empty()) {
        Value v = std::move(pending.back());
        pending.pop_back();
        v.takeNestedContainers(pending);
    }
}

void Value::takeNestedContainers(std::vector<Value>& out)
{
    auto take = [&](Value& e) {
        if (e.isArray() || e.isDictionary())
            out.push_back(std::move(e));
    };
    if (isArray()) {
        auto& p = std::get<std::shared_ptr<Array>>(m_v);
        // Elements are moved out only if no other value shares the container; otherwise the other
        // copies would lose their contents. The pointer test skips a value whose container has
        // already been moved away.
        if (p && p.use_count() == 1)
            for (auto& e : *p)
                take(e);
    } else if (isDictionary()) {
        auto& p = std::get<std::shared_ptr<Dictionary>>(m_v);
        if (p && p.use_count() == 1)
            for (auto& [k, e] : *p)
                take(e);
    }
}

// Containers are shared between copies until one of them is changed.
void Value::detach()
{
    if (isArray()) {
        auto& p = std::get<std::shared_ptr<Array>>(m_v);
        // The clone copies one level. Containers inside it stay shared until they are changed in
        // turn. If b is a copy of a, changing b clones the array and a keeps the old one.
        if (p.use_count() > 1)
            p = std::make_shared<Array>(*p);
    } else if (isDictionary()) {
        auto& p = std::get<std::shared_ptr<Dictionary>>(m_v);
        if (p.use_count() > 1)
            p = std::make_shared<Dictionary>(*p);
    }
}

// A value of another type is replaced by an empty array and its content is lost. Finish with the
// returned reference before copying the value: a later write through it would show in the copy as
// well, since detaching happens here and not at the write.
Array& Value::mutableArray()
{
    if (!isArray())
        m_v = std::make_shared<Array>();
    detach();
    return *std::get<std::shared_ptr<Array>>(m_v);
}

Dictionary& Value::mutableDictionary()
{
    if (!isDictionary())
        m_v = std::make_shared<Dictionary>();
    detach();
    return *std::get<std::shared_ptr<Dictionary>>(m_v);
}

// A missing key and a non-dictionary both give null, so get("a").get("b") works even if "a" is
// absent. A stored null looks the same; has() tells them apart.
const Value& Value::get(const std::string& key) const
{
    if (!isDictionary())
        return null();
    const auto& d = asDictionary();
    auto it = d.find(key);
    return it == d.end() ? null() : it->second;
}

bool Value::has(const std::string& key) const
{
    return isDictionary() && asDictionary().count(key);
}

void Value::erase(const std::string& key)
{
    // Checked first, because mutableDictionary() would turn another type into an empty dictionary
    // and would clone a shared one even with nothing to erase.
    if (isDictionary() && asDictionary().count(key))
        mutableDictionary().erase(key);
}

std::size_t Value::size() const
{
    if (isArray())
        return asArray().size();
    if (isDictionary())
        return asDictionary().size();
    return 0;
}

// A value that is not an array reads as an empty one, so any index gives null.
const Value& Value::at(std::size_t i) const
{
    const auto& a = asArray();
    return i < a.size() ? a[i] : null();
}

bool Value::operator==(const Value& other) const
{
    if ((isInteger() || isReal()) && (other.isInteger() || other.isReal())) {
        // Two integers are compared exactly, since doubles merge neighbours above 2^53:
        // 9007199254740993 would equal 9007199254740992. An integer and a real are compared as
        // doubles, so 1 equals 1.0. A Bool is not a number here, and true differs from 1.
        if (isInteger() && other.isInteger())
            return asInteger() == other.asInteger();
        return asReal() == other.asReal();
    }
    if (type() != other.type())
        return false;
    switch (type()) {
    case Type::Null: return true;
    case Type::Bool: return asBool() == other.asBool();
    case Type::String: return asString() == other.asString();
    case Type::Data: return asData() == other.asData();
    case Type::Date: return asDate() == other.asDate();
    case Type::Array: return asArray() == other.asArray();
    case Type::Dictionary: return asDictionary() == other.asDictionary();
    default: return false;
    }
}

// Meant for reading, not for parsing back: quotes inside strings are not escaped, data shows its
// size alone, and reals use the stream's precision, by default six digits, so 1234567.0 prints as
// 1.23457e+06.
static void describe(const Value& v, std::ostream& os)
{
    switch (v.type()) {
    case Value::Type::Null: os << "null"; break;
    case Value::Type::Bool: os << (v.asBool() ? "true" : "false"); break;
    case Value::Type::Integer: os << v.asInteger(); break;
    case Value::Type::Real: os << v.asReal(); break;
    case Value::Type::String: os << '"' << v.asString() << '"'; break;
    case Value::Type::Data: os << "<" << v.asData().size() << " bytes>"; break;
    case Value::Type::Date: os << "date(" << v.asDate().secondsSince1970 << ")"; break;
    case Value::Type::Array: {
        os << '[';
        bool first = true;
        for (const auto& e : v.asArray()) {
            if (!first)
                os << ", ";
            first = false;
            describe(e, os);
        }
        os << ']';
        break;
    }
    case Value::Type::Dictionary: {
        os << '{';
        bool first = true;
        for (const auto& [k, e] : v.asDictionary()) {
            if (!first)
                os << ", ";
            first = false;
            os << '"' << k << "\": ";
            describe(e, os);
        }
        os << '}';
        break;
    }
    }
}

std::string Value::debugDescription() const
{
    std::ostringstream os;
    describe(*this, os);
    return os.str();
}

void PrintTo(const Value& v, std::ostream* os) { describe(v, *os); }

} // namespace orvane
