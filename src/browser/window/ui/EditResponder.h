#pragma once
// The responder of a browser window's edit commands (Undo, Redo, Cut, Copy,
// Paste, Delete, Select All): the focused text field with its own clipboard
// and undo actions, the front page through its editing commands, the bookmark
// manager's outline through its delegate, else the window's undo manager.
// Reads what the responder can do now for the validation rules
// (WindowCommandRules::validateEditAction) and carries a command out on it.

#include "browser/window/WindowCommandRules.h"

#include <string>

namespace orvane {

class BrowserWindowController;

class EditResponder {
public:
    static EditResponderState state(BrowserWindowController& controller);
    // Carries out the edit command on the focused responder when it validates.
    static bool perform(BrowserWindowController& controller, const std::string& action);
};

} // namespace orvane
