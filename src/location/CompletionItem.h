#pragma once
// What the completion index reads of a visited page or a bookmark. The index
// holds items by identity and reads nothing else; the owner of the index wraps
// its history items and bookmarks in these.

#include "platform/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

class CompletionItem {
public:
    virtual ~CompletionItem() = default;
    virtual std::string title() const = 0;
    virtual std::string url() const = 0;
    virtual std::optional<Date> lastVisit() const = 0;
    virtual std::uint32_t visitCount() const = 0;
    // Bookmarks score a little higher and are also found by their keyword.
    virtual bool isBookmark() const { return false; }
    virtual std::string shortcut() const { return {}; }
    virtual std::string description() const { return title() + " <" + url() + ">"; }
};

} // namespace orvane
