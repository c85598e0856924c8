/*
 * Keeps an ordered list of toolbar items that obeys the allowed and no-repeat rules, and mirrors
 * it in the user defaults. The constructor only fills in the default items, so load has to be
 * called to get the saved list. Whole lists pass through sanitized and single insertions through
 * canInsertItem, and each successful edit ends in save.
 */
#include "toolkit/ToolbarItemSet.h"

#include "platform/UserDefaults.h"
#include "platform/Value.h"

#include <algorithm>

namespace orvane {

namespace {
bool contains(const std::vector<std::string>& list, const std::string& s)
{
    return std::find(list.begin(), list.end(), s) != list.end();
}
} // namespace

ToolbarItemSet::ToolbarItemSet(std::string toolbarIdentifier, std::vector<std::string> allowed,
                               std::vector<std::string> defaults)
    : m_identifier(std::move(toolbarIdentifier)), m_allowed(std::move(allowed)), m_defaults(std::move(defaults))
{
    m_items = sanitized(m_defaults);
}

std::string ToolbarItemSet::defaultsKey(const std::string& toolbarIdentifier)
{
    return "NSToolbar Configuration " + toolbarIdentifier;
}

std::vector<std::string> ToolbarItemSet::sanitized(const std::vector<std::string>& identifiers) const
{
    std::vector<std::string> out;
    for (const auto& id : identifiers) {
        // Searching what is already kept makes the first occurrence win: a, space, a, space
        // becomes a, space, space when both are allowed.
        if (!contains(m_allowed, id) || (!isSpacer(id) && contains(out, id)))
            continue;
        out.push_back(id);
    }
    return out;
}

void ToolbarItemSet::load()
{
    Dictionary config = UserDefaults::standard().dictionaryForKey(defaultsKey(m_identifier));
    auto it = config.find("TB Item Identifiers");
    if (it == config.end() || !it->second.isArray()) {
        m_items = sanitized(m_defaults);
        return;
    }
    std::vector<std::string> ids;
    for (const Value& v : it->second.asArray())
        if (v.isString())
            ids.push_back(v.asString());
    m_items = sanitized(ids);
}

void ToolbarItemSet::save() const
{
    Array ids;
    for (const auto& id : m_items)
        ids.emplace_back(id);
    // The stored dictionary is read back and one entry replaced, so other settings under the same
    // key survive.
    Dictionary config = UserDefaults::standard().dictionaryForKey(defaultsKey(m_identifier));
    config["TB Item Identifiers"] = Value(std::move(ids));
    UserDefaults::standard().setObject(defaultsKey(m_identifier), Value(std::move(config)));
}

std::vector<std::string> ToolbarItemSet::availableItemIdentifiers() const
{
    std::vector<std::string> out;
    for (const auto& id : m_allowed)
        if (canInsertItem(id))
            out.push_back(id);
    return out;
}

bool ToolbarItemSet::canInsertItem(const std::string& identifier) const
{
    return contains(m_allowed, identifier) && (isSpacer(identifier) || !contains(m_items, identifier));
}

bool ToolbarItemSet::insertItem(const std::string& identifier, std::size_t index)
{
    if (!canInsertItem(identifier))
        return false;
    // Clamping turns an index past the end into an append and keeps the iterator within the list.
    m_items.insert(m_items.begin() + std::ptrdiff_t(std::min(index, m_items.size())), identifier);
    save();
    return true;
}

bool ToolbarItemSet::removeItemAtIndex(std::size_t index)
{
    if (index >= m_items.size())
        return false;
    m_items.erase(m_items.begin() + std::ptrdiff_t(index));
    save();
    return true;
}

bool ToolbarItemSet::moveItem(std::size_t from, std::size_t to)
{
    if (from >= m_items.size() || to >= m_items.size() || from == to)
        return false;
    std::string id = m_items[from];
    m_items.erase(m_items.begin() + std::ptrdiff_t(from));
    // The target counts positions after the removal: moving 0 to 2 in a, b, c leaves b, c and then
    // gives b, c, a. With one item gone, the target is at most the new size, which insert accepts.
    m_items.insert(m_items.begin() + std::ptrdiff_t(to), id);
    save();
    return true;
}

void ToolbarItemSet::restoreDefaultItems()
{
    m_items = sanitized(m_defaults);
    save();
}

} // namespace orvane
