#pragma once
// Property lists: reads XML and binary, writes XML in the standard layout (and
// binary where a file format asks for it).

#include "platform/FileUtil.h"
#include "platform/Error.h"
#include "platform/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane::PropertyList {

enum class Format { XML, Binary };

// The deepest nesting read or written (the top value is level 0): libxml2 refuses
// elements nested deeper than 256, and a value sits two elements below the top.
constexpr int kMaxDepth = 254;

constexpr const char* kErrorDomain = "OrvanePropertyList";
enum ErrorCode { kErrorUnreadable = 1, kErrorWrongFormat = 2, kErrorUnsupportedValue = 3, kErrorIO = 4 };

// Parses XML or binary bytes. Answers nothing (and fills *error) when the bytes
// are not a property list.
std::optional<Value> parse(std::string_view bytes, Error* error = nullptr, Format* format = nullptr);
std::optional<Value> readFile(const std::string& path, Error* error = nullptr, Format* format = nullptr);

// Serialises; null values inside containers are left out, a null root fails.
// Text XML cannot hold (most control characters, U+FFFE, U+FFFF, bytes that are not
// UTF-8) is written as U+FFFD.
std::optional<std::string> toXML(const Value& v, Error* error = nullptr);
// As toXML, and fails (kErrorUnsupportedValue) unless the bytes read back to a list
// that writes out as the same bytes, e.g. one nested deeper than a reader accepts.
std::optional<std::string> toCheckedXML(const Value& v, Error* error = nullptr);
std::optional<std::string> toBinary(const Value& v, Error* error = nullptr);

// Writes atomically (temporary file in the same folder, then rename); XML only
// when toCheckedXML accepts it, binary only when it reads back.
bool writeFile(const Value& v, const std::string& path, Format format = Format::XML, Error* error = nullptr,
               FileUtil::Durability durability = FileUtil::Durability::Synced);

} // namespace orvane::PropertyList
