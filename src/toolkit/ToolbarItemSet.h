#pragma once
// The items a user chose for a customisable toolbar, in order, kept in the
// user defaults under "NSToolbar Configuration <toolbar identifier>" ("TB Item
// Identifiers"). Only allowed identifiers go in; the spacers "flexiblespace"
// and "space" may repeat, other items appear at most once. Every change is
// saved at once. The customisation editor (toolkit/ui/ToolbarCustomizer)
// works on it.

#include <string>
#include <vector>

namespace orvane {

class ToolbarItemSet {
public:
    ToolbarItemSet(std::string toolbarIdentifier, std::vector<std::string> allowed, std::vector<std::string> defaults);

    const std::string& toolbarIdentifier() const { return m_identifier; }
    static std::string defaultsKey(const std::string& toolbarIdentifier);
    static bool isSpacer(const std::string& identifier) { return identifier == "flexiblespace" || identifier == "space"; }

    // Reads the saved set; the default set when none is saved or it is not a
    // list of texts. Unknown identifiers and repeats are left out.
    void load();
    void save() const;

    const std::vector<std::string>& itemIdentifiers() const { return m_items; }
    const std::vector<std::string>& allowedItemIdentifiers() const { return m_allowed; }
    const std::vector<std::string>& defaultItemIdentifiers() const { return m_defaults; }
    // The allowed identifiers that could be added now, in the allowed order.
    std::vector<std::string> availableItemIdentifiers() const;

    bool canInsertItem(const std::string& identifier) const;
    bool insertItem(const std::string& identifier, std::size_t index); // index past the end appends
    bool removeItemAtIndex(std::size_t index);
    bool moveItem(std::size_t from, std::size_t to);
    void restoreDefaultItems();

private:
    std::vector<std::string> sanitized(const std::vector<std::string>& identifiers) const;

    std::string m_identifier;
    std::vector<std::string> m_allowed;
    std::vector<std::string> m_defaults;
    std::vector<std::string> m_items;
};

} // namespace orvane
