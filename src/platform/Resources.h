#pragma once
// The application's bundled resources (compiled into the binary), looked up by
// their names: "PrefDefaults.plist", "strings/Localizable.strings", ...

#include "platform/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane::Resources {

// The resource path prefix inside the GResource bundle.
constexpr const char* kPrefix = "/org/orvane/Orvane/";

// Bytes of a resource, by its path below resources/ ("scripts/OrvanePage.js") or,
// when that does not exist, by its file name alone anywhere in the bundle.
std::optional<std::string> data(const std::string& name);
bool exists(const std::string& name);
// A property-list resource, parsed; nothing when missing or unreadable.
std::optional<Value> propertyList(const std::string& name);
// Full GResource path ("/org/orvane/Orvane/...") of a resource, for GTK APIs.
std::optional<std::string> resourcePath(const std::string& name);
// Every resource path below resources/ (relative).
std::vector<std::string> all();

} // namespace orvane::Resources
