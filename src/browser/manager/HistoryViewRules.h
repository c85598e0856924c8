#pragma once
// The decisions of the history view: the tags of its sort menu (a group mask
// plus a value), the grouping kept in "History View", the folders kept
// expanded in "history_expand_state", which commands are enabled, and the
// context menu over the clicked pages.

#include "platform/Menu.h"

#include <map>
#include <memory>
#include <string>

namespace orvane {

class HistoryItem;

namespace HistoryViewRules {

inline constexpr const char* kHistoryViewDefaultsKey = "History View";
inline constexpr const char* kExpandStateDefaultsKey = "history_expand_state";

inline constexpr long kGroupingMask = 0x10000;
inline constexpr long kSortColumnMask = 0x20000;
inline constexpr long kSortOrderMask = 0x40000;

long tagForGrouping(const std::string& grouping);
std::string groupingForTag(long tag);
long tagForSortColumnIdentifier(const std::string& column);
std::string sortColumnIdentifierForTag(long tag);
long tagForSortOrder(bool descending);

// The sort menu: grouping, sort column and order items (tags as above), sending
// "groupByDate:", "groupBySite:", "setNoGrouping:", "sortBy:",
// "sortAscending:" and "sortDescending:" to `target`.
std::unique_ptr<Menu> makeSortMenu(MenuTarget* target);
// Checks the items of the grouping, column and order within their groups.
void updateSortMenuState(Menu& menu, const std::string& grouping, const std::string& column, bool descending);

// The history actions that need at least one selected page.
bool needsSelectedPage(const std::string& action);
// Everything is disabled while a sheet is on the window; the page actions need
// a selected page; the rest is enabled.
bool validateAction(const std::string& action, bool sheetAttached, bool anyPageSelected);

// The context menu over `pageCount` pages (null when there are none: the
// outline's own menu applies), its items sent to `target`.
std::shared_ptr<Menu> contextMenuForPageCount(int pageCount, MenuTarget* target);

// The operations the history outline offers as a drag source: Generic alone
// inside the program; Copy, Link and Generic to other programs.
unsigned draggingSourceOperationMask(bool local);

// Folder identifier → expanded, read once from the user defaults.
class ExpandedStates {
public:
    bool isExpanded(const std::string& identifier);
    void setExpanded(const std::string& identifier, bool expanded);
    // Writes the states back (only when they were read).
    void save();
    bool wasRead() const { return mRead; }

private:
    void read();
    std::map<std::string, bool> mStates;
    bool mRead = false;
};

} // namespace HistoryViewRules
} // namespace orvane
