#pragma once
// Hooks that let an outside test drive the real program without a person:
// progress lines on standard output ("orvane-test: ..."), prepared answers to
// alerts, and a screenshot of the first loaded page. They are compiled in only
// with the CMake option ORVANE_TEST_HOOKS (on when the tests are built, in any
// build type, optimized or not) and act only when ORVANE_TEST_HOOKS=1 is set; a
// build without the tests leaves them out.
//   ORVANE_TEST_ALERT_ANSWERS="MessageKey=1000,OtherKey=1001"
//   ORVANE_TEST_SCREENSHOT=/path/to/file.png

#include <optional>
#include <string>

namespace orvane::TestHooks {

bool enabled();
// Writes "orvane-test: <line>" to standard output at once.
void signal(const std::string& line);
// The prepared answer for an alert with this message key.
std::optional<int> alertAnswer(const std::string& messageKey);
// Lets the alert panels report the questions they ask ("alert KEY message: TEXT",
// then "alert KEY") and take the prepared answers (1000 for the first button, 1001
// the second, 1002 the third: "alert KEY answered 1000"). Nothing happens unless
// the hooks are enabled.
void installAlertAnswers();
// Where to write the screenshot, if asked.
std::optional<std::string> screenshotPath();

} // namespace orvane::TestHooks
