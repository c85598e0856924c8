#pragma once
// One-line English messages through g_log with the domain "Orvane". Never pass a
// secret, password or token.

#include <cstdarg>

namespace orvane::Log {

void message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The web layer's detailed log, on only when ORVANE_LOG_BROWSER is set (read once).
bool browserLoggingEnabled();
void browser(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace orvane::Log
