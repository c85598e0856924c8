/*
 * Turns a reading-list entry, held as a Dictionary of column names and values, into the texts
 * shown for it, and decides from the selected entries which commands are available. The methods
 * are static and keep no state; dates also depend on the local time zone and locale. Key presence
 * carries meaning: an entry has a saved copy, or a known final address, when the key is there at
 * all.
 */
#include "web/readinglist/QVReadingListRules.h"

#include "web/core/QVURL.h"

#include <glib.h>

namespace orvane {

namespace {

std::string text(const Dictionary& entry, const char* key)
{
    auto it = entry.find(key);
    return it == entry.end() ? std::string() : it->second.asString();
}

// NaN fails both comparisons, so the negated test turns it away too; such input gives empty text.
std::string formatted(double seconds, const char* format)
{
    // A library's number outside the years 1 to 9999 (or no number at all) is no
    // date; it must not reach the conversion to whole seconds.
    if (!(seconds >= -62135596800.0 && seconds < 253402300800.0))
        return {};
    GDateTime* time = g_date_time_new_from_unix_local(gint64(seconds));
    // Moving to the local zone can still push a time at either end of the range out of what
    // GDateTime holds, which gives null.
    if (!time)
        return {};
    gchar* s = g_date_time_format(time, format);
    std::string result = s ? s : "";
    g_free(s);
    g_date_time_unref(time);
    return result;
}

} // namespace

std::string QVReadingListRules::stateText(const std::string& state)
{
    if (state == "pending")
        return "Waiting to capture";
    if (state == "capturing")
        return "Capture requested…";
    if (state == "ready")
        return "Saved copy";
    if (state == "failed")
        return "Capture failed — retry";
    if (state == "unavailable")
        return "Copy missing or damaged";
    // A state without a text of its own is shown as it stands.
    return state;
}

std::string QVReadingListRules::titleLine(const Dictionary& entry)
{
    auto flag = [&](const char* key) {
        auto it = entry.find(key);
        return it != entry.end() && it->second.asInteger() != 0;
    };
    // An unread, starred entry titled News gives "• ★ News". A missing key counts as 0, so it
    // reads as unread or unstarred.
    return std::string(flag("read") ? "" : "• ") + (flag("star") ? "★ " : "") + text(entry, "title");
}

std::string QVReadingListRules::detailLine(const Dictionary& entry)
{
    auto url = QVURL::parse(text(entry, "url"));
    double added = entry.count("added") ? entry.at("added").asReal() : 0;
    return (url ? url->host() : std::string()) + " · " + formatted(added, "%x");
}

std::string QVReadingListRules::toolTip(const Dictionary& entry)
{
    std::string error = text(entry, "error");
    return error.empty() ? text(entry, "url") : error;
}

std::string QVReadingListRules::liveURL(const Dictionary& entry)
{
    std::string final = text(entry, "finalURL");
    return entry.count("finalURL") ? final : text(entry, "url");
}

std::string QVReadingListRules::emptyNote(const std::string& searchText)
{
    return searchText.empty() ? "Add the current page to save it here." : "No saved pages match your search.";
}

bool QVReadingListRules::menuItemEnabled(Command command, const std::vector<Dictionary>& selected)
{
    // An empty selection disables every command, and that test must come first because front() on
    // an empty vector is undefined. Opening a saved copy looks at the first entry alone, while
    // retrying from the menu needs exactly one.
    switch (command) {
    case Command::OpenSaved:
        return !selected.empty() && hasSnapshot(selected.front());
    case Command::Retry:
        return selected.size() == 1 && !hasSnapshot(selected.front());
    default:
        return !selected.empty();
    }
}

bool QVReadingListRules::openButtonEnabled(const std::vector<Dictionary>& selected)
{
    return !selected.empty() && hasSnapshot(selected.front());
}

bool QVReadingListRules::retryButtonEnabled(const std::vector<Dictionary>& selected)
{
    return !selected.empty() && !hasSnapshot(selected.front());
}

bool QVReadingListRules::retryMatchesPage(const Dictionary& entry, const std::string& currentURI)
{
    // The comparison is exact, so a differing fragment or trailing slash is enough to make it
    // fail.
    return currentURI == text(entry, "url") || (entry.count("finalURL") && currentURI == text(entry, "finalURL"));
}

std::string QVReadingListRules::readerSavedLine(const Dictionary& entry, const std::string& originalURL)
{
    auto url = QVURL::parse(originalURL);
    double captured = entry.count("captured") ? entry.at("captured").asReal() : 0;
    return "Saved on " + formatted(captured, "%x %H:%M") + " · " + (url ? url->host() : std::string());
}

std::string QVReadingListRules::readerNoteLine(std::size_t missingCount)
{
    if (missingCount)
        return "Partial copy: " + std::to_string(missingCount) + " resource references were not captured.";
    return "Saved copy. Unloaded or interactive content may be missing.";
}

} // namespace orvane
