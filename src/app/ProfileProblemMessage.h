#pragma once
// What the user is told about a problem with a profile file: which file, whether
// it could not be read (and what is used instead, and where the damaged bytes are
// kept) or could not be saved.

#include "platform/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct ProfileProblemMessage {
    std::string messageKey; // the title's string key
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
    bool offersRetry = false; // the first button saves again

    // The message for the user info of a ProfilePersistenceProblemNotification;
    // nothing for a save failure no longer recorded (a later save succeeded).
    static std::optional<ProfileProblemMessage> forProblem(const Value& userInfo, bool saveErrorStillRecorded);
};

} // namespace orvane
