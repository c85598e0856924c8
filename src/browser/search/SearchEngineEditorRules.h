#pragma once
// The decisions of the engine editor: renaming (never to an empty name or the
// name of another engine), which commands are enabled for a selection, the
// refusal to remove every engine, and moving dragged rows.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::SearchEngineEditorRules {

enum class Rename { Nothing, NameTaken, Rename };
// What renaming the engine at `row` of `names` to `newName` does.
Rename renameOutcome(const std::vector<std::string>& names, std::size_t row, const std::string& newName);

// Menu and button validation.
bool canRemove(std::size_t selected);
bool canMakeDefault(const std::vector<std::size_t>& selectedRows, const std::vector<std::string>& names,
                    const std::string& preferred);
bool canEdit(std::size_t selected);
// Removing every engine is refused (the user is told).
bool wouldRemoveAll(std::size_t selected, std::size_t engineCount);

// A drop of the rows `dragged` before row `dropRow` (between rows) of a list of
// `count`: none when refused; otherwise the rows to select afterwards (first
// row and how many), as the list reads after the move.
struct DropResult {
    std::size_t firstSelectedRow;
    std::size_t selectedCount;
};
std::optional<DropResult> acceptDrop(const std::set<std::size_t>& dragged, long dropRow, bool betweenRows, std::size_t count);
// The order after moving `dragged` before `dropRow` (indexes into the old list).
std::vector<std::size_t> orderAfterMove(const std::set<std::size_t>& dragged, std::size_t dropRow, std::size_t count);

} // namespace orvane::SearchEngineEditorRules
