#pragma once
// Undo and redo of user edits: registrations are grouped (explicitly, or by
// main-loop turn when groupsByEvent is on), named, undone and redone.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class UndoManager {
public:
    static constexpr const char* kDidUndoChangeNotification = "NSUndoManagerDidUndoChangeNotification";
    static constexpr const char* kDidRedoChangeNotification = "NSUndoManagerDidRedoChangeNotification";
    static constexpr const char* kCheckpointNotification = "NSUndoManagerCheckpointNotification";

    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Records how to undo a change of `target`. While undoing, registrations go
    // to the redo stack; while redoing (or normally) to the undo stack.
    void registerUndo(const void* target, std::function<void()> fn);
    void setActionName(const std::string& name);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_level; }
    // With groupsByEvent (the default), registrations outside an explicit group
    // open a group that closes when the main loop next runs idle work.
    void setGroupsByEvent(bool on) { m_groupsByEvent = on; }
    bool groupsByEvent() const { return m_groupsByEvent; }

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    bool isUndoing() const { return m_undoing; }
    bool isRedoing() const { return m_redoing; }
    std::string undoActionName() const;
    std::string redoActionName() const;

    void removeAllActions();
    void removeAllActionsWithTarget(const void* target);
    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration() { if (m_disabled > 0) --m_disabled; }
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }
    void setLevelsOfUndo(std::size_t levels) { m_levels = levels; trim(); }

private:
    struct Action { const void* target; std::function<void()> fn; };
    struct Group { std::string name; std::vector<Action> actions; };
    std::vector<Group>& targetStack();
    void closeAutoGroup();
    // Runs the last group of `from` backwards while `flag` is set.
    void replay(std::vector<Group>& from, bool& flag, const char* notification);
    void trim();

    std::vector<Group> m_undo, m_redo;
    std::unique_ptr<Group> m_open; // the group being filled, when m_level > 0
    int m_level = 0;
    int m_disabled = 0;
    bool m_undoing = false, m_redoing = false;
    bool m_groupsByEvent = true;
    bool m_autoGroup = false;
    unsigned m_autoSource = 0;
    std::size_t m_levels = 0; // 0: unlimited
};

} // namespace orvane
