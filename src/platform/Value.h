#pragma once
// One value type for property lists, user-info dictionaries and user defaults.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

// A point in time, seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    static Date now();
    // Property lists count from 2001-01-01; convert only through these.
    static constexpr double kSecondsFrom1970To2001 = 978307200.0;
    static Date fromReferenceDate(double secondsSince2001) { return Date{secondsSince2001 + kSecondsFrom1970To2001}; }
    double secondsSinceReferenceDate() const { return secondsSince1970 - kSecondsFrom1970To2001; }
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

class Value {
public:
    enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(const Value&) = default;
    Value(Value&&) noexcept = default;
    Value& operator=(const Value&) = default;
    Value& operator=(Value&&) noexcept = default;
    // Takes a tree apart without recursion, however deep it is.
    ~Value();
    Value(std::nullptr_t) {}
    Value(bool b) : m_v(b) {}
    Value(int i) : m_v(std::int64_t(i)) {}
    Value(long i) : m_v(std::int64_t(i)) {}
    Value(long long i) : m_v(std::int64_t(i)) {}
    Value(unsigned i) : m_v(std::int64_t(i)) {}
    Value(unsigned long i) : m_v(std::int64_t(i)) {}
    Value(unsigned long long i) : m_v(std::int64_t(i)) {}
    Value(double d) : m_v(d) {}
    Value(const char* s) : m_v(std::string(s ? s : "")) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(std::string_view s) : m_v(std::string(s)) {}
    Value(orvane::Data d) : m_v(std::move(d)) {}
    Value(orvane::Date d) : m_v(d) {}
    Value(orvane::Array a) : m_v(std::make_shared<orvane::Array>(std::move(a))) {}
    Value(orvane::Dictionary d) : m_v(std::make_shared<orvane::Dictionary>(std::move(d))) {}

    static Value array(std::initializer_list<Value> items) { return Value(orvane::Array(items)); }
    static Value dictionary(std::initializer_list<std::pair<const std::string, Value>> items)
    {
        return Value(orvane::Dictionary(items));
    }

    Type type() const { return static_cast<Type>(m_v.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isInteger() || isReal() || isBool(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Strict accessors: the fallback when the value is of another type.
    bool asBool(bool fallback = false) const;            // bool or number (non-zero)
    std::int64_t asInteger(std::int64_t fallback = 0) const; // integer, real (truncated) or bool
    double asReal(double fallback = 0) const;             // real, integer or bool
    const std::string& asString() const;                  // empty when not a string
    const orvane::Data& asData() const;
    orvane::Date asDate() const;
    const orvane::Array& asArray() const;                 // empty when not an array
    const orvane::Dictionary& asDictionary() const;       // empty when not a dictionary

    // Mutable access; converts a null value into an empty container first.
    orvane::Array& mutableArray();
    orvane::Dictionary& mutableDictionary();

    // Dictionary helpers. get() answers a null value for a missing key or a non-dictionary.
    const Value& get(const std::string& key) const;
    bool has(const std::string& key) const;
    Value& operator[](const std::string& key) { return mutableDictionary()[key]; }
    void set(const std::string& key, Value v) { mutableDictionary()[key] = std::move(v); }
    void erase(const std::string& key);

    // Array helpers.
    std::size_t size() const;  // elements of an array or dictionary, else 0
    const Value& at(std::size_t i) const; // null value when out of range
    void push(Value v) { mutableArray().push_back(std::move(v)); }

    // Deep equality; integers and reals compare by value.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // A short description for logs and test failures.
    std::string debugDescription() const;

    static const Value& null();

private:
    void detach();
    void takeNestedContainers(std::vector<Value>& out);
    std::variant<std::monostate, bool, std::int64_t, double, std::string, orvane::Data, orvane::Date,
                 std::shared_ptr<orvane::Array>, std::shared_ptr<orvane::Dictionary>>
        m_v;
};

void PrintTo(const Value& v, std::ostream* os);

} // namespace orvane
