/*
 * Keeps one process-wide pointer, not owned here: registering again replaces it without deleting
 * anything.
 */
#include "web/view/QVSchemeHandoff.h"

namespace orvane {

namespace {
QVSchemeHandoff* gHandoff = nullptr;
} // namespace

QVSchemeHandoff* QVSchemeHandoff::shared()
{
    return gHandoff;
}

void QVSchemeHandoff::setShared(QVSchemeHandoff* handoff)
{
    gHandoff = handoff;
}

} // namespace orvane
