#pragma once
// Operations added to arrays (see StringExtras.h for how the toolkit's
// extensions are laid out).

#include "platform/Value.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class ArrayUtils {
public:
    // The first element, or null when the array is empty.
    template <typename T>
    static const T* firstObject(const std::vector<T>& array)
    {
        return array.empty() ? nullptr : &array.front();
    }
    // The element at index, or null when the index is not below the count.
    template <typename T>
    static const T* safeObjectAtIndex(const std::vector<T>& array, std::size_t index)
    {
        return index < array.size() ? &array[index] : nullptr;
    }
    // Value arrays answer the null value instead of a null pointer.
    static const Value& firstObject(const Array& array) { return array.empty() ? Value::null() : array.front(); }
    static const Value& safeObjectAtIndex(const Array& array, std::size_t index)
    {
        return index < array.size() ? array[index] : Value::null();
    }

    // Whether some element, a string, begins with the prefix (case-sensitive).
    static bool containsStringWithPrefix(const std::vector<std::string>& array, std::string_view prefix)
    {
        for (const auto& s : array)
            if (std::string_view(s).substr(0, prefix.size()) == prefix)
                return true;
        return false;
    }
    static bool containsStringWithPrefix(const Array& array, std::string_view prefix)
    {
        for (const auto& v : array)
            if (v.isString() && std::string_view(v.asString()).substr(0, prefix.size()) == prefix)
                return true;
        return false;
    }
};

} // namespace orvane
