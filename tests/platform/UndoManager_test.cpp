/*
 * Drives the undo manager through small recorded edits and checks what undo and redo bring back.
 * An action registered while an undo runs becomes the redo, so the document helper, whose two
 * edits register each other, works in both directions. While groups follow events, registrations
 * made before the loop turns share one group, and endEvent closes it. Tests that switch this off
 * open and close groups by hand, or let a lone registration form its own.
 */
#include "platform/UndoManager.h"

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A tiny document whose edits register their own inverse, as real models do.
struct Document {
    // Held by reference, so the manager has to be declared before the document and outlive it.
    UndoManager& undo;
    std::vector<std::string> items;

    // The inverse names no item: removeLast takes whatever is at the end, which is right only
    // because undo runs strictly backwards.
    void add(const std::string& item)
    {
        items.push_back(item);
        undo.registerUndo(this, [this] { removeLast(); });
    }
    // Needs at least one item, since back and pop_back on an empty vector are undefined. The text
    // is copied before the pop and captured by value, so the inverse can put it back later.
    void removeLast()
    {
        std::string item = items.back();
        items.pop_back();
        undo.registerUndo(this, [this, item] { add(item); });
    }
};

void endEvent() { RunLoop::runFor(0.01); } // the main loop turns: automatic groups close

} // namespace

TEST(UndoManager, GroupsByEventUndoesAndRedoesWithNames)
{
    UndoManager undo;
    Document doc{undo};
    doc.add("a");
    doc.add("b"); // same event: one group
    undo.setActionName("Add Two");
    EXPECT_TRUE(undo.canUndo());
    // The name can be read while the event's group is still open.
    EXPECT_EQ(undo.undoActionName(), "Add Two");
    endEvent();
    doc.add("c");
    undo.setActionName("Add One");
    endEvent();

    // Takes back only "c", because endEvent had closed the group of "a" and "b" before it; the
    // name "Add One" moves over to the redo side.
    undo.undo();
    EXPECT_EQ(doc.items, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(undo.undoActionName(), "Add Two");
    EXPECT_EQ(undo.redoActionName(), "Add One");
    undo.undo();
    EXPECT_TRUE(doc.items.empty());
    EXPECT_FALSE(undo.canUndo());
    undo.undo(); // nothing left: no effect
    EXPECT_TRUE(doc.items.empty());

    // The undo removed "b" and then "a", registering their additions in that order; the redo plays
    // them backwards, "a" first, and so restores the original order.
    undo.redo();
    EXPECT_EQ(doc.items, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(undo.undoActionName(), "Add Two");
    undo.redo();
    EXPECT_EQ(doc.items, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(undo.canRedo());

    // Undo after redo works again, and a new edit drops what could be redone.
    undo.undo();
    EXPECT_TRUE(undo.canRedo());
    doc.add("d");
    endEvent();
    EXPECT_FALSE(undo.canRedo());
    EXPECT_EQ(doc.items, (std::vector<std::string>{"a", "b", "d"}));
}

TEST(UndoManager, ExplicitGroupsNestAndUndoInReverseOrder)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    std::string log;
    int target = 0;
    undo.beginUndoGrouping();
    undo.registerUndo(&target, [&] { log += "1"; });
    undo.beginUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 2);
    undo.registerUndo(&target, [&] { log += "2"; });
    undo.endUndoGrouping();
    undo.registerUndo(&target, [&] { log += "3"; });
    undo.setActionName("Group");
    undo.endUndoGrouping();
    EXPECT_EQ(undo.groupingLevel(), 0);
    // Without event grouping, each lone registration is its own group.
    undo.registerUndo(&target, [&] { log += "4"; });
    undo.registerUndo(&target, [&] { log += "5"; });

    undo.undo();
    EXPECT_EQ(log, "5");
    undo.undo();
    EXPECT_EQ(log, "54");
    EXPECT_EQ(undo.undoActionName(), "Group");
    // The outer group plays backwards through the nested one: 3, then the inner 2, then 1, which
    // turns "54" into "54321".
    undo.undo();
    EXPECT_EQ(log, "54321");
    EXPECT_FALSE(undo.canUndo());

    undo.endUndoGrouping(); // unbalanced end: ignored
    EXPECT_EQ(undo.groupingLevel(), 0);
}

TEST(UndoManager, UndoInsideAnOpenGroupDoesNothing)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    int calls = 0, target = 0;
    undo.registerUndo(&target, [&] { ++calls; });
    undo.beginUndoGrouping();
    // Refused while a group is open, and the registration made before that group is not used up.
    undo.undo();
    EXPECT_EQ(calls, 0);
    undo.endUndoGrouping();
    // The group just closed is empty and costs no undo step: this single call reaches the earlier
    // registration.
    undo.undo();
    EXPECT_EQ(calls, 1);
}

TEST(UndoManager, RemovingTargetsDisablingAndLimits)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    int a = 0, b = 0;
    std::string log;
    undo.beginUndoGrouping();
    undo.registerUndo(&a, [&] { log += "a1"; });
    undo.registerUndo(&b, [&] { log += "b1"; });
    undo.endUndoGrouping();
    undo.registerUndo(&a, [&] { log += "a2"; });
    undo.removeAllActionsWithTarget(&a);
    undo.undo();
    EXPECT_EQ(log, "b1"); // the group of a2 vanished, the mixed group kept b1
    EXPECT_FALSE(undo.canUndo());

    undo.disableUndoRegistration();
    undo.registerUndo(&a, [&] { log += "x"; });
    // Everything was undone before, so a registration that slipped through while disabled would
    // show here.
    EXPECT_FALSE(undo.canUndo());
    undo.enableUndoRegistration();
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());

    undo.setLevelsOfUndo(2);
    // Five lone groups meet a limit of two, so the oldest go and 3 and 4 remain; undoing the
    // newest first gives "43". The index is captured by value because it changes with every round.
    for (int i = 0; i < 5; ++i)
        undo.registerUndo(&a, [&log, i] { log += std::to_string(i); });
    log.clear();
    while (undo.canUndo())
        undo.undo();
    EXPECT_EQ(log, "43");

    undo.registerUndo(&a, [] {});
    undo.removeAllActions();
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, PostsUndoRedoAndCheckpointNotifications)
{
    UndoManager undo;
    Document doc{undo};
    std::vector<std::string> log;
    // The address of the log is the observer's identity, so one removeObserver call further down
    // ends all three registrations.
    for (const char* name : {UndoManager::kDidUndoChangeNotification, UndoManager::kDidRedoChangeNotification,
                             UndoManager::kCheckpointNotification})
        NotificationCenter::defaultCenter().addObserver(&log, name, &undo, [&](const Notification& n) {
            log.push_back(n.name);
        });
    doc.add("a");
    endEvent();
    undo.undo();
    undo.redo();
    // The log is declared last and thus destroyed first; a later notice from the manager would
    // write to a dead vector.
    NotificationCenter::defaultCenter().removeObserver(&log);
    // The order counts as well as the number: a checkpoint stands directly before the undo notice
    // and before the redo notice, and one more comes ahead of them.
    EXPECT_EQ(log, (std::vector<std::string>{UndoManager::kCheckpointNotification, UndoManager::kCheckpointNotification,
                                             UndoManager::kDidUndoChangeNotification,
                                             UndoManager::kCheckpointNotification,
                                             UndoManager::kDidRedoChangeNotification}));
}

TEST(UndoManager, GoingWithAnOpenEventGroupIsSafe)
{
    int calls = 0;
    {
        UndoManager undo;
        int target = 0;
        // Opens an automatic group that no turn of the loop closes before the manager goes at the
        // end of the block.
        undo.registerUndo(&target, [&] { ++calls; });
    }
    endEvent(); // its idle close must not run on the destroyed manager
    EXPECT_EQ(calls, 0);
}
