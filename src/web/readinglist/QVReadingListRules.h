#pragma once
// What the reading-list sidebar shows of an entry and what its commands may do,
// decided without a display.

#include "platform/Value.h"

#include <string>
#include <vector>

namespace orvane {

class QVReadingListRules {
public:
    // The third line of a row: the text of an entry's state.
    static std::string stateText(const std::string& state);
    // "• " when unread, "★ " when starred, then the title.
    static std::string titleLine(const Dictionary& entry);
    // The host of the entry's address and the day it was added ("%@ · %@").
    static std::string detailLine(const Dictionary& entry);
    // The tool tip: the entry's error, else its address.
    static std::string toolTip(const Dictionary& entry);
    // The address a live page opens at: the final address when known, else the added one.
    static std::string liveURL(const Dictionary& entry);
    static bool hasSnapshot(const Dictionary& entry) { return entry.count("snapshot") != 0; }
    // The note over an empty list.
    static std::string emptyNote(const std::string& searchText);
    // The read filter of the selected segment (0 All, 1 Unread, 2 Read).
    static std::int64_t readFilterForSegment(int segment) { return std::int64_t(segment) - 1; }

    // Menu enabling over the selected entries (in row order).
    enum class Command { OpenSaved, OpenLive, ToggleRead, ToggleStar, Retry, Delete };
    static bool menuItemEnabled(Command command, const std::vector<Dictionary>& selected);
    // The buttons: Open when the first selected entry has a copy, Retry when it has none.
    static bool openButtonEnabled(const std::vector<Dictionary>& selected);
    static bool retryButtonEnabled(const std::vector<Dictionary>& selected);
    // Retrying needs the front page at the entry's address (added or final).
    static bool retryMatchesPage(const Dictionary& entry, const std::string& currentURI);
    // "Saved on <date> · <host>" and the line under it for a reader window.
    static std::string readerSavedLine(const Dictionary& entry, const std::string& originalURL);
    static std::string readerNoteLine(std::size_t missingCount);
};

} // namespace orvane
