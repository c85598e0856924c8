/*
 * Cuts a folder tree down to the nesting depth and child count that can be stored, and words the
 * report of what that cost. The work goes from the top down: a folder that sits too deep is
 * replaced by the entries of its whole subtree, the resulting list is cut to the maximum, and then
 * the folders still there are visited in turn. The two counters keep adding up over several calls,
 * and the report is made from them, so it is asked for after the enforcing.
 */
#include "bookmarks/BookmarkImportLimits.h"

#include "bookmarks/BookmarkManager.h"
#include "bookmarks/HTMLBookmarkConverter.h"
#include "platform/Localization.h"
#include "profile/AppStrings.h"

namespace orvane {

namespace {

// The entries of a folder's subtree, folders left out, in document order;
// counts the folders it passes.
void appendFlattened(const BookmarkFolder& folder, BookmarkItemList& out, std::size_t& folders)
{
    struct Frame { const BookmarkFolder* folder; std::size_t next; };
    // Each frame remembers its next child, so a nested folder's entries land where that folder
    // stood. For a folder holding a, F(b, c), d the output is a, b, c, d, and the count rises by
    // two.
    std::vector<Frame> stack{{&folder, 0}};
    ++folders;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.folder->count()) {
            stack.pop_back();
            continue;
        }
        // The index moves on before the push below, which may reallocate the stack and leave `top`
        // dangling.
        const BookmarkItemPtr& child = top.folder->children()[top.next++];
        if (child->isFolder()) {
            ++folders;
            stack.push_back({static_cast<const BookmarkFolder*>(child.get()), 0});
        } else {
            out.push_back(child);
        }
    }
}

} // namespace

void BookmarkImportLimits::enforce(BookmarkFolder& folder, int maxNesting, std::size_t maxChildren)
{
    std::vector<std::pair<BookmarkFolder*, int>> pending{{&folder, 0}};
    while (!pending.empty()) {
        auto [current, depth] = pending.back();
        pending.pop_back();
        bool changed = false;
        BookmarkItemList kept;
        kept.reserve(current->count());
        for (const auto& child : current->children()) {
            // The depth is the current folder's, so its child folders are one level further down.
            // With a limit of 2, folders on levels 1 and 2 stay and one on level 3 dissolves into
            // its parent.
            if (child->isFolder() && depth >= maxNesting) {
                appendFlattened(static_cast<const BookmarkFolder&>(*child), kept, flattenedFolders);
                changed = true;
            } else {
                kept.push_back(child);
            }
        }
        // Checked after flattening, which can swell the list. A dropped folder counts as one
        // entry, whatever it holds.
        if (kept.size() > maxChildren) {
            droppedItems += kept.size() - maxChildren;
            kept.resize(maxChildren);
            changed = true;
        }
        if (changed)
            current->replaceChildrenOfDetachedFolder(std::move(kept));
        // Walks the folder's list as it now stands, so dissolved and dropped folders are not
        // visited.
        for (const auto& child : current->children())
            if (child->isFolder())
                pending.emplace_back(static_cast<BookmarkFolder*>(child.get()), depth + 1);
    }
}

std::string BookmarkImportLimits::informativeText() const
{
    std::string text;
    if (flattenedFolders)
        text = AppStrings::formatString(localizedString("ImportLimitsFlattened"),
                                        {std::to_string(flattenedFolders),
                                         std::to_string(HTMLBookmarkConverter::kMaxImportNesting)});
    if (droppedItems) {
        if (!text.empty())
            text += " ";
        text += AppStrings::formatString(localizedString("ImportLimitsDropped"),
                                         {std::to_string(droppedItems), std::to_string(BookmarkManager::kMaxChildren)});
    }
    return text;
}

} // namespace orvane
