// A customisable toolbar's chosen items: edits are checked against the allowed
// set, saved at once under the toolbar's own key, and read back on the next start.

#include "platform/UserDefaults.h"
#include "platform/Value.h"
#include "toolkit/ToolbarItemSet.h"

#include <gtest/gtest.h>

using namespace orvane;
using Ids = std::vector<std::string>;

namespace {
// Builds a set from its allowed items and its default items, then loads what is saved under the
// id. Calling it again with the same id therefore stands for the next start of the program.
ToolbarItemSet make(const std::string& id)
{
    ToolbarItemSet set(id, {"a", "b", "c", "flexiblespace", "space"}, {"a", "flexiblespace", "b"});
    set.load();
    return set;
}
} // namespace

TEST(ToolbarItemSet, EditsAreCheckedSavedAndRestored)
{
    ToolbarItemSet set = make("edits");
    EXPECT_EQ(set.itemIdentifiers(), (Ids{"a", "flexiblespace", "b"}));
    // Used items are no longer offered, but spacers are, even one already in the toolbar.
    EXPECT_EQ(set.availableItemIdentifiers(), (Ids{"c", "flexiblespace", "space"}));
    EXPECT_FALSE(set.insertItem("a", 0)) << "an item appears once";
    EXPECT_FALSE(set.insertItem("unknown", 0));
    EXPECT_TRUE(set.insertItem("space", 0));
    EXPECT_TRUE(set.insertItem("space", 99)) << "spacers repeat; a far index appends";
    EXPECT_TRUE(set.insertItem("c", 2));
    EXPECT_TRUE(set.removeItemAtIndex(1));
    EXPECT_FALSE(set.removeItemAtIndex(99));
    // The target index counts after the item is taken out. Before the move the list is space, c,
    // flexiblespace, b, space; without its first entry, index 3 lies just before the last space.
    EXPECT_TRUE(set.moveItem(0, 3));
    EXPECT_FALSE(set.moveItem(0, 99));
    Ids saved = set.itemIdentifiers();
    EXPECT_EQ(saved, (Ids{"c", "flexiblespace", "b", "space", "space"}));

    EXPECT_EQ(make("edits").itemIdentifiers(), saved) << "the next start reads the saved set";
    EXPECT_EQ(make("other").itemIdentifiers(), (Ids{"a", "flexiblespace", "b"})) << "each toolbar has its own key";

    set.restoreDefaultItems();
    // Restoring the defaults is saved at once too, since a fresh set reads them back.
    EXPECT_EQ(make("edits").itemIdentifiers(), (Ids{"a", "flexiblespace", "b"}));
}

TEST(ToolbarItemSet, SavedSetDropsUnknownAndRepeatedItems)
{
    Dictionary config;
    config["TB Item Identifiers"] = Value::array({"b", "gone", 42, "b", "space", "space", "a"});
    config["TB Is Shown"] = Value(true);
    // The entry must be stored before make, which reads it while loading.
    UserDefaults::standard().setObject(ToolbarItemSet::defaultsKey("saved"), Value(config));
    ToolbarItemSet set = make("saved");
    // The unknown name, the number and the second "b" are dropped; both spacers stay, and the
    // saved order is kept.
    EXPECT_EQ(set.itemIdentifiers(), (Ids{"b", "space", "space", "a"}));
    // Saving keeps the other keys of the toolbar's entry.
    EXPECT_TRUE(set.removeItemAtIndex(0));
    Dictionary after = UserDefaults::standard().dictionaryForKey(ToolbarItemSet::defaultsKey("saved"));
    EXPECT_TRUE(after["TB Is Shown"].asBool(false));

    // Not a list: the default set.
    UserDefaults::standard().setObject(ToolbarItemSet::defaultsKey("saved"), Value("nonsense"));
    EXPECT_EQ(make("saved").itemIdentifiers(), (Ids{"a", "flexiblespace", "b"}));
}
