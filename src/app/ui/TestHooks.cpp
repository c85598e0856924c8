/*
 * Everything here acts only when enabled() says so, and the environment is read again on every
 * call. installAlertAnswers() joins the parts: its hook reports a panel through signal() and looks
 * up the reply with alertAnswer().
 */
#include "app/ui/TestHooks.h"

#include "toolkit/ui/AlertController.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane::TestHooks {

bool enabled()
{
#ifdef ORVANE_TEST_HOOKS
    // Only the exact text "1" counts; "true" or "01" leaves the hooks off.
    const char* v = std::getenv("ORVANE_TEST_HOOKS");
    return v && std::strcmp(v, "1") == 0;
#else
    return false;
#endif
}

void signal(const std::string& line)
{
    if (!enabled())
        return;
    std::fprintf(stdout, "orvane-test: %s\n", line.c_str());
    // Output to a pipe is normally buffered in blocks, so without the flush a waiting reader would
    // get the line late.
    std::fflush(stdout);
}

std::optional<int> alertAnswer(const std::string& messageKey)
{
    if (!enabled())
        return std::nullopt;
    const char* v = std::getenv("ORVANE_TEST_ALERT_ANSWERS");
    if (!v)
        return std::nullopt;
    const std::string all = v;
    std::size_t start = 0;
    // For "A=1000,B=1001" the first item ends at 6 and the next starts at 7; that one ends at 13,
    // the size, so start becomes 14 and the loop stops. Items without "=" are skipped, and the
    // first matching key wins.
    while (start <= all.size()) {
        std::size_t end = all.find(',', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string item = all.substr(start, end - start);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos && item.substr(0, eq) == messageKey)
            return std::atoi(item.c_str() + eq + 1);
        start = end + 1;
    }
    return std::nullopt;
}

void installAlertAnswers()
{
    if (!enabled())
        return;
    AlertController::setAnswerHook([](const AlertPanel& panel) -> std::optional<int> {
        const std::string& key = panel.identifier();
        if (key.empty())
            return std::nullopt;
        signal("alert " + key + " message: " + panel.message());
        if (auto answer = alertAnswer(key)) {
            signal("alert " + key + " answered " + std::to_string(*answer));
            // Turns the prepared number into the hook's own result: 1000 gives 1, 1001 gives 0,
            // and everything else, 1002 included, gives -1.
            return *answer == 1000 ? 1 : *answer == 1001 ? 0 : -1;
        }
        signal("alert " + key);
        return std::nullopt;
    });
}

std::optional<std::string> screenshotPath()
{
    if (!enabled())
        return std::nullopt;
    const char* v = std::getenv("ORVANE_TEST_SCREENSHOT");
    // A variable that is set but empty counts as no request.
    if (!v || !*v)
        return std::nullopt;
    return std::string(v);
}

} // namespace orvane::TestHooks
