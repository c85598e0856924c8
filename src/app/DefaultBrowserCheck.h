#pragma once
// The start-up question whether Orvane should be the default browser. It is
// never asked on the first run (the preference "orvane.check_default_browser"
// has no value yet: it becomes YES), nor when the preference is off or Orvane
// already is the default. Accepting makes Orvane the default; the check box
// "don't ask again" turns the preference off.

#include <functional>

namespace orvane::DefaultBrowserCheck {

// Asks with the question; answers 1 for accept, anything else for no, and
// writes the check box's state into *checked.
using Question = std::function<int(bool* checked)>;

// Answers whether the question was asked.
bool checkDefaultBrowser(const Question& ask);

} // namespace orvane::DefaultBrowserCheck
