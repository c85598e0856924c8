#pragma once
// The messages of the web-process extension, decoded without the web view: the
// parameters of "orvane.message" and the JSON text of the values they carry.

#include "platform/PropertyList.h"
#include "platform/Value.h"
#include "web/view/QVPageScriptBridge.h"

#include <glib.h>

#include <string>

namespace orvane {

// The deepest nesting of a value taken from JSON text: as deep as a property list
// holds, so that any such value can be saved.
inline constexpr int kMaxJSONDepth = PropertyList::kMaxDepth;

// The value of JSON text; a null value when the text is not JSON or nests deeper
// than kMaxJSONDepth.
Value valueFromJSON(const std::string& text);

struct QVScriptMessage {
    std::string handler;
    Value body;
    QVScriptFrame frame;

    // The parameters of "orvane.message": (handler, body as JSON, frame id,
    // main-frame flag, security origin, frame URL). False for anything else.
    static bool decodeParameters(GVariant* parameters, QVScriptMessage& out);
};

} // namespace orvane
