#pragma once
// The start-up question whether Orvane should be the default browser. It is
// never asked on the first run (the preference "orvane.check_default_browser"
// has no value yet: it becomes YES), nor when the preference is off or Orvane
// already is the default. Accepting makes Orvane the default; the check box
// "don't ask again" turns the preference off. When Orvane cannot become the
// default, the user is told why and the next start asks again.

#include <functional>
#include <string>

namespace orvane::DefaultBrowserCheck {

// Asks with the question; answers 1 for accept, anything else for no, and
// writes the check box's state into *checked.
using Question = std::function<int(bool* checked)>;
// Tells the user that accepting did not work, with the reason.
using Failure = std::function<void(const std::string& reason)>;

// Answers whether the question was asked.
bool checkDefaultBrowser(const Question& ask, const Failure& failed = {});

} // namespace orvane::DefaultBrowserCheck
