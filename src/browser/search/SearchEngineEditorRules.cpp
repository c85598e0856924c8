/*
 * Pure decisions about a list of engine names and row numbers, with no stored state. acceptDrop
 * checks a drop and then uses orderAfterMove to find where the moved rows end up.
 */
#include "browser/search/SearchEngineEditorRules.h"

#include <algorithm>

namespace orvane::SearchEngineEditorRules {

Rename renameOutcome(const std::vector<std::string>& names, std::size_t row, const std::string& newName)
{
    // An unchanged name counts as nothing to do. The comparison is exact, so a change of case
    // alone is a rename.
    if (row >= names.size() || newName.empty() || names[row] == newName)
        return Rename::Nothing;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (i != row && names[i] == newName)
            return Rename::NameTaken;
    return Rename::Rename;
}

bool canRemove(std::size_t selected) { return selected > 0; }

bool canMakeDefault(const std::vector<std::size_t>& selectedRows, const std::vector<std::string>& names,
                    const std::string& preferred)
{
    return selectedRows.size() == 1 && selectedRows[0] < names.size() && names[selectedRows[0]] != preferred;
}

bool canEdit(std::size_t selected) { return selected == 1; }

// The first test keeps an empty selection in an empty list, 0 of 0, from counting.
bool wouldRemoveAll(std::size_t selected, std::size_t engineCount) { return selected > 0 && selected >= engineCount; }

std::vector<std::size_t> orderAfterMove(const std::set<std::size_t>& dragged, std::size_t dropRow, std::size_t count)
{
    std::vector<std::size_t> order;
    // Runs one step past the last row so that dropRow == count appends. Dragging {0, 1} to row 3
    // of 4 gives 2, 0, 1, 3. A dropRow above count would lose the dragged rows; acceptDrop refuses
    // it beforehand.
    for (std::size_t i = 0; i <= count; ++i) {
        if (i == dropRow)
            for (std::size_t d : dragged)
                if (d < count)
                    order.push_back(d);
        if (i < count && !dragged.count(i))
            order.push_back(i);
    }
    return order;
}

std::optional<DropResult> acceptDrop(const std::set<std::size_t>& dragged, long dropRow, bool betweenRows, std::size_t count)
{
    // The set is sorted, so checking its last element covers all rows.
    if (dragged.empty() || *dragged.rbegin() >= count)
        return std::nullopt;
    if (dropRow < 0 || !betweenRows || std::size_t(dropRow) > count)
        return std::nullopt;
    const std::vector<std::size_t> order = orderAfterMove(dragged, std::size_t(dropRow), count);
    const std::size_t lowest = *dragged.begin();
    // Dragged rows land side by side in ascending order, so the lowest one marks the start of the
    // block: position 1 for {0, 1} dropped at row 3 of 4.
    const auto at = std::find(order.begin(), order.end(), lowest);
    return DropResult{std::size_t(at - order.begin()), dragged.size()};
}

} // namespace orvane::SearchEngineEditorRules
