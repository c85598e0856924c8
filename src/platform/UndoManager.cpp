/*
 * Collects callbacks that reverse edits into groups and runs a group backwards to undo or redo it.
 * Registrations gather in one open group, which moves to the undo or redo stack when the grouping
 * level returns to zero. A replay runs the callbacks inside a new group, so what they register
 * becomes the opposite operation. For registrations outside an explicit group, an idle source on
 * the main loop can close the group; it holds a raw pointer to the manager, so the destructor
 * removes it.
 */
#include "platform/UndoManager.h"

#include "platform/NotificationCenter.h"

#include <algorithm>
#include <glib.h>

namespace orvane {

UndoManager::UndoManager() = default;

UndoManager::~UndoManager()
{
    if (m_autoSource)
        g_source_remove(m_autoSource);
}

std::vector<UndoManager::Group>& UndoManager::targetStack() { return m_undoing ? m_redo : m_undo; }

void UndoManager::beginUndoGrouping()
{
    if (m_level == 0)
        m_open = std::make_unique<Group>();
    ++m_level;
}

void UndoManager::endUndoGrouping()
{
    if (m_level == 0)
        return;
    if (--m_level > 0)
        return;
    std::unique_ptr<Group> g = std::move(m_open);
    // A group without actions is dropped, so an empty begin and end pair neither adds an undo step
    // nor clears the redo stack. The checkpoint below is posted all the same.
    if (g && !g->actions.empty()) {
        auto& stack = targetStack();
        stack.push_back(std::move(*g));
        // A new change (not an undo or redo) makes the redo stack stale.
        if (!m_undoing && !m_redoing)
            m_redo.clear();
        trim();
    }
    NotificationCenter::defaultCenter().post(kCheckpointNotification, this);
}

void UndoManager::closeAutoGroup()
{
    if (m_autoSource) {
        g_source_remove(m_autoSource);
        m_autoSource = 0;
    }
    if (m_autoGroup) {
        m_autoGroup = false;
        endUndoGrouping();
    }
}

void UndoManager::registerUndo(const void* target, std::function<void()> fn)
{
    if (!isUndoRegistrationEnabled())
        return;
    if (m_level == 0) {
        beginUndoGrouping();
        if (m_groupsByEvent && !m_undoing && !m_redoing) {
            // The level stays at 1 until the idle callback runs, so explicit groups opened
            // meanwhile nest in this one and become part of the same undo step.
            m_autoGroup = true;
            m_autoSource = g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer self) -> gboolean {
                auto* u = static_cast<UndoManager*>(self);
                // The source ends by returning G_SOURCE_REMOVE, so its id is forgotten first and
                // closeAutoGroup does not remove it as well.
                u->m_autoSource = 0;
                u->closeAutoGroup();
                return G_SOURCE_REMOVE;
            }, this, nullptr);
        } else if (!m_undoing && !m_redoing) {
            // Without automatic grouping every registration is its own group.
            m_open->actions.push_back({target, std::move(fn)});
            endUndoGrouping();
            return;
        }
    }
    m_open->actions.push_back({target, std::move(fn)});
}

void UndoManager::setActionName(const std::string& name)
{
    if (m_open)
        m_open->name = name;
    else if (!m_undo.empty() && !m_undoing)
        m_undo.back().name = name;
}

bool UndoManager::canUndo() const
{
    return !m_undo.empty() || (m_open && !m_open->actions.empty());
}

bool UndoManager::canRedo() const { return !m_redo.empty(); }

void UndoManager::replay(std::vector<Group>& from, bool& flag, const char* notification)
{
    closeAutoGroup();
    if (m_level > 0 || from.empty())
        return;
    // Taken off the stack before the callbacks run, because they may change the stacks themselves.
    Group g = std::move(from.back());
    from.pop_back();
    // Must stay set until endUndoGrouping returns: it selects the receiving stack and keeps a redo
    // from clearing the redo groups that are left.
    flag = true;
    beginUndoGrouping();
    for (auto it = g.actions.rbegin(); it != g.actions.rend(); ++it)
        it->fn();
    // The name moves along to the opposite stack. There is no open group if a callback called
    // removeAllActions.
    if (m_open)
        m_open->name = g.name;
    endUndoGrouping();
    flag = false;
    NotificationCenter::defaultCenter().post(notification, this);
}

void UndoManager::undo() { replay(m_undo, m_undoing, kDidUndoChangeNotification); }

void UndoManager::redo() { replay(m_redo, m_redoing, kDidRedoChangeNotification); }

std::string UndoManager::undoActionName() const
{
    if (m_open && !m_open->actions.empty())
        return m_open->name;
    return m_undo.empty() ? std::string() : m_undo.back().name;
}

std::string UndoManager::redoActionName() const { return m_redo.empty() ? std::string() : m_redo.back().name; }

void UndoManager::removeAllActions()
{
    if (m_autoSource)
        g_source_remove(m_autoSource);
    m_autoSource = 0;
    m_autoGroup = false;
    m_undo.clear();
    m_redo.clear();
    m_open.reset();
    m_level = 0;
}

void UndoManager::removeAllActionsWithTarget(const void* target)
{
    auto strip = [&](std::vector<Group>& stack) {
        for (auto& g : stack)
            std::erase_if(g.actions, [&](const Action& a) { return a.target == target; });
        std::erase_if(stack, [](const Group& g) { return g.actions.empty(); });
    };
    strip(m_undo);
    strip(m_redo);
    // The open group stays even when this empties it, since m_level still counts it;
    // endUndoGrouping drops it later.
    if (m_open)
        std::erase_if(m_open->actions, [&](const Action& a) { return a.target == target; });
}

void UndoManager::trim()
{
    // The oldest groups go first: with a limit of 3 and 5 groups, the first 2 are erased.
    if (m_levels && m_undo.size() > m_levels)
        m_undo.erase(m_undo.begin(), m_undo.begin() + std::ptrdiff_t(m_undo.size() - m_levels));
}

} // namespace orvane
