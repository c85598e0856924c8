#pragma once
// Asks for permission to read the contacts (QVContactsAccess): at once yes when
// allowed; the question, then the choice of the vCard folder, when never
// asked; the refusal alert otherwise. The completion runs on the main thread.

#include <gtk/gtk.h>

#include <functional>

namespace orvane {

void requestContactsAccessForWindow(GtkWindow* window, std::function<void(bool)> completion);

} // namespace orvane
