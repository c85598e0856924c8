#pragma once
// The position source used when the desktop offers no location service to the
// browser: it is never authorized, so every page's request for the position fails
// at once instead of waiting.

#include "web/policy/QVGeolocationProvider.h"

namespace orvane {

class QVUnavailablePositionSource final : public QVPositionSource {
public:
    Authorization authorization() const override { return Restricted; }
    void requestAuthorization() override {}
    void startUpdating() override {}
    void stopUpdating() override {}
    void setHighAccuracy(bool) override {}
};

} // namespace orvane
