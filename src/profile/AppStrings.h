#pragma once
// Localised texts of the application shell: the table is "Localizable"; a
// format's placeholders ("%@", "%d", "%u", "%ld", "%lu", "%s", and "%N$@" for a
// given position) take the arguments as text, "%%" is a percent sign.

#include <string>
#include <vector>

namespace orvane::AppStrings {

std::string text(const std::string& key);
std::string format(const std::string& key, const std::vector<std::string>& arguments);
// The same on a format given directly.
std::string formatString(const std::string& format, const std::vector<std::string>& arguments);

} // namespace orvane::AppStrings
