/*
 * Drives a geolocation provider through a scripted position source and counts what reaches its
 * client. The provider builds the source through a factory on start, and the tests then act as the
 * location service by calling the source's delegate. Requests flow down as counters on the source,
 * and positions and failures flow up into the client. Authorization has to arrive before updates
 * start.
 */
#include "web/policy/QVGeolocationProvider.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A position source under the test's control (the desktop's location service
// needs a system daemon).
struct TestSource : QVPositionSource {
    Authorization status = NotDetermined;
    int authorizationRequests = 0, starts = 0, stops = 0;
    bool high = false;
    Authorization authorization() const override { return status; }
    void requestAuthorization() override { ++authorizationRequests; }
    void startUpdating() override { ++starts; }
    void stopUpdating() override { ++stops; }
    void setHighAccuracy(bool h) override { high = h; }
    // Stores the new status before notifying, so a delegate that reads authorization() back sees
    // the value it is told about. The delegate must already be set, since it is not checked here.
    void become(Authorization a) { status = a; mDelegate->authorizationChanged(*this); }
    void deliver(const QVPosition& p) { mDelegate->positionsUpdated(*this, {p}); }
    void fail(int code) { mDelegate->failed(*this, code); }
};

struct Client : QVGeolocationProvider::Client {
    std::vector<QVPosition> positions;
    int failures = 0;
    void positionChanged(const QVPosition& p) override { positions.push_back(p); }
    void failedToDeterminePosition() override { ++failures; }
};

} // namespace

TEST(QVGeolocationProvider, StartsOnlyOnceAuthorized)
{
    Client client;
    TestSource* source = nullptr;
    // Ownership moves to the provider while the test keeps a raw pointer, which is valid only as
    // long as the provider keeps this source alive.
    QVGeolocationProvider provider(client, [&] { auto s = std::make_unique<TestSource>(); source = s.get(); return s; });
    provider.setHighAccuracy(true);
    provider.startUpdating();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->authorizationRequests, 1);
    EXPECT_TRUE(source->high);
    EXPECT_EQ(source->starts, 0);
    provider.startUpdating();
    EXPECT_EQ(source->authorizationRequests, 1) << "a second start while active does nothing";

    source->become(QVPositionSource::Authorized);
    EXPECT_EQ(source->starts, 1);
    QVPosition p{1000, 48.1, 11.5, 20, 500, -1, -1, 3};
    source->deliver(p);
    ASSERT_EQ(client.positions.size(), 1u);
    EXPECT_EQ(client.positions[0].latitude, 48.1);

    // Unusable positions are dropped; an unknown location does not fail the page.
    source->deliver(QVPosition{1001, 1, 2, -1});
    // An infinite accuracy is refused just like the negative one above, so the count stays at the
    // one good position.
    source->deliver(QVPosition{1001, 1, 2, INFINITY});
    source->fail(QVPositionSource::LocationUnknown);
    EXPECT_EQ(client.positions.size(), 1u);
    EXPECT_EQ(client.failures, 0);

    // Stop, then start again with the remembered accuracy.
    provider.stopUpdating();
    EXPECT_EQ(source->stops, 1);
    source->deliver(p);
    EXPECT_EQ(client.positions.size(), 1u) << "nothing while stopped";
    // Cleared by hand so that a true value after the restart can only come from the provider
    // setting it again.
    source->high = false;
    provider.startUpdating();
    EXPECT_TRUE(source->high);
    EXPECT_EQ(source->starts, 2);

    // A denial stops updates and fails the request.
    source->fail(QVPositionSource::AuthorizationDenied);
    EXPECT_EQ(source->stops, 2);
    EXPECT_EQ(client.failures, 1);
    EXPECT_FALSE(provider.updating());
}

TEST(QVGeolocationProvider, DeniedAuthorizationFailsAtOnce)
{
    Client client;
    QVGeolocationProvider provider(client, [] {
        auto s = std::make_unique<TestSource>();
        // Set before the source is handed over, so the refusal is already there at the first look
        // and the failure arrives inside startUpdating() without any delegate call.
        s->status = QVPositionSource::Denied;
        return s;
    });
    provider.startUpdating();
    EXPECT_EQ(client.failures, 1);
    EXPECT_FALSE(provider.updating());
}
