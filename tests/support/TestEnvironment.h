#pragma once
// Every test runs with its own temporary HOME, XDG folders and profile folder,
// made fresh before the test and removed after it. Nothing touches the user's files.

#include <string>

namespace orvane::test {

// The current test's folders.
const std::string& homeDir();
const std::string& profileDir(); // also exported as ORVANE_PROFILE_DIR
// A new empty folder inside the test's home.
std::string makeTempDir(const std::string& prefix = "tmp");
// Writes a file (creating parent folders); answers its path.
std::string writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// Path of a checked-in fixture under tests/data/.
std::string dataPath(const std::string& relative);

// Installs the per-test environment listener (called by the test main).
void installEnvironment();

} // namespace orvane::test
