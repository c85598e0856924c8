/*
 * One plain pointer holds the gate; setShared returns the old one, so callers can restore it.
 */
#include "web/core/QVLoadGate.h"

namespace orvane {

namespace {
QVLoadGate* gGate = nullptr;
} // namespace

QVLoadGate* QVLoadGate::shared()
{
    return gGate;
}

QVLoadGate* QVLoadGate::setShared(QVLoadGate* gate)
{
    QVLoadGate* previous = gGate;
    gGate = gate;
    return previous;
}

} // namespace orvane
