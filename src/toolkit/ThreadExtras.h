#pragma once
// Operations added to threads (see StringExtras.h for how the toolkit's
// extensions are laid out).

#include "platform/RunLoop.h"

namespace orvane {

class ThreadUtils {
public:
    // Whether the caller runs on the process's main thread.
    static bool inMainThread() { return RunLoop::isMainThread(); }
};

} // namespace orvane
