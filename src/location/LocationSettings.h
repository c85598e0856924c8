#pragma once
// What the history and search-engine code reads from the application's settings
// and profile: the profile folder, integer and boolean preferences, the profile
// file error registry and validated property-list files.

#include "profile/PreferenceKeys.h"
#include "platform/Error.h"
#include "platform/Value.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane::LocationSettings {

// Preference keys read here.
constexpr const char* kHistoryLifetimeDaysPref = kParunPrefHistoryLifetimeDays;
constexpr const char* kEnableFaviconsPref = kParunPrefEnableFavicons;

std::string profilePath();
// The stored integer, or nothing when the key holds no number.
std::optional<int> intPref(const char* key);
bool boolPref(const char* key, bool fallback);

void reportError(const Error& error, const std::string& path);
void clearError(const std::string& path);

using Validator = std::function<bool(const Value&)>;
std::optional<Value> readPropertyList(const std::string& path, const Validator& validator);
bool writePropertyList(const Value& plist, const std::string& path, bool backup, const Validator& validator);

} // namespace orvane::LocationSettings
