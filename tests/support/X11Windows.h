#pragma once
// The X window manager's side of a program's windows, for tests that drive the
// real program: find its shown top-level windows by their _NET_WM_PID, read
// their titles, and ask them to close as a window manager's close button does
// (the ICCCM WM_DELETE_WINDOW message).

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace orvane::test {

// The shown top-level windows of a process on $DISPLAY.
std::size_t shownWindowsOfProcess(pid_t pid);
// Their titles (_NET_WM_NAME), sorted.
std::vector<std::string> shownWindowTitlesOfProcess(pid_t pid);
// Sends WM_DELETE_WINDOW to each shown top-level window of the process that
// takes it; answers how many were asked.
std::size_t closeWindowsOfProcess(pid_t pid);

} // namespace orvane::test
