// The GeoClue position source against a fake location service of the same
// D-Bus interface on a private bus: authorization through the manager's client,
// the desktop id and accuracy the service is told, positions from
// LocationUpdated, and a service that refuses to start.
#include "web/policy/QVGeoCluePositionSource.h"
#include "platform/RunLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;

namespace {

// The constructor picks the interfaces by position, 0 for the manager, 1 for the client and 2 for
// the location, so their order here must stay in step with it. GDBus also uses these declarations
// to turn away unknown members and wrongly typed values before the handlers run.
const char* kXML = R"xml(<node>
  <interface name="org.freedesktop.GeoClue2.Manager">
    <method name="GetClient"><arg name="client" type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Client">
    <method name="Start"/>
    <method name="Stop"/>
    <property name="DesktopId" type="s" access="readwrite"/>
    <property name="RequestedAccuracyLevel" type="u" access="readwrite"/>
    <signal name="LocationUpdated"><arg name="old" type="o"/><arg name="new" type="o"/></signal>
  </interface>
  <interface name="org.freedesktop.GeoClue2.Location">
    <property name="Latitude" type="d" access="read"/>
    <property name="Longitude" type="d" access="read"/>
    <property name="Accuracy" type="d" access="read"/>
    <property name="Altitude" type="d" access="read"/>
    <property name="Speed" type="d" access="read"/>
    <property name="Heading" type="d" access="read"/>
    <property name="Timestamp" type="(tt)" access="read"/>
  </interface>
</node>)xml";

// The path is used three times and has to agree: `GetClient` returns it, the client object is
// registered there, and the signal is sent from it.
constexpr const char* kClientPath = "/org/freedesktop/GeoClue2/Client/1";
// The location object exists from the start, but a client learns its path only from the
// `LocationUpdated` signal.
constexpr const char* kLocationPath = "/org/freedesktop/GeoClue2/Client/1/Location/0";

// A private bus with the fake service on a connection of its own.
struct FakeGeoClue {
    GSubprocess* daemon = nullptr;
    // The service and the code under test get separate connections, so their calls and signals
    // really pass through the bus.
    GDBusConnection* service = nullptr;
    GDBusConnection* client = nullptr;
    GDBusNodeInfo* info = nullptr;
    // The values the source has written through `setProperty`, kept so that the test can compare
    // them.
    std::string desktopId;
    guint32 accuracy = 0;
    // Looked up at each `Start` call, so a test can set it any time before updates are started.
    bool refuseStart = false;
    int starts = 0, stops = 0;

    // Builds the fake in the order its parts depend on each other: the daemon, its address, the
    // two connections, the objects, and last the service name.
    FakeGeoClue()
    {
        // With --nofork the child process is the bus itself, which lets the destructor end it. The
        // address is printed to descriptor 1, the standard output that is piped to this process.
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr};
        daemon = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
        GDataInputStream* in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon));
        // Blocks until the daemon has printed its address, so there is something to connect to in
        // the next step.
        gchar* address = g_data_input_stream_read_line_utf8(in, nullptr, nullptr, nullptr);
        g_object_unref(in);
        // The second flag makes GDBus introduce itself to the bus and receive a unique name.
        // Without it the connection would be treated as a direct link between two peers.
        auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        service = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        client = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        g_free(address);
        info = g_dbus_node_info_new_for_xml(kXML, nullptr);
        // One set of handlers serves all three objects. They go by the member name alone, which
        // works because no name occurs in two of the interfaces.
        static const GDBusInterfaceVTable vtable = {method, getProperty, setProperty};
        g_dbus_connection_register_object(service, "/org/freedesktop/GeoClue2/Manager", info->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        g_dbus_connection_register_object(service, kClientPath, info->interfaces[1], &vtable, this, nullptr, nullptr);
        g_dbus_connection_register_object(service, kLocationPath, info->interfaces[2], &vtable, this, nullptr, nullptr);
        // The name is requested after the objects are registered, so anyone who finds the service
        // on the bus also finds its objects.
        GVariant* r = g_dbus_connection_call_sync(service, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", QVGeoCluePositionSource::kServiceName, 0u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r)
            g_variant_unref(r);
    }
    // The connections are closed while the bus still runs. The daemon is then killed and waited
    // for, so no process is left behind after a test.
    ~FakeGeoClue()
    {
        g_dbus_node_info_unref(info);
        g_dbus_connection_close_sync(service, nullptr, nullptr);
        g_dbus_connection_close_sync(client, nullptr, nullptr);
        g_object_unref(service);
        g_object_unref(client);
        g_subprocess_force_exit(daemon);
        g_subprocess_wait(daemon, nullptr, nullptr);
        g_object_unref(daemon);
    }

    // Answers the method calls of every interface. GDBus takes plain function pointers, so the
    // object arrives as user data. Each branch must answer the invocation exactly once, or the
    // caller would wait until its call times out.
    static void method(GDBusConnection* c, const char*, const char* path, const char*, const char* name, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakeGeoClue*>(data);
        std::string m = name;
        if (m == "GetClient") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
        } else if (m == "Start") {
            // Counted before the refusal is decided, so refused attempts are included.
            ++self->starts;
            if (self->refuseStart) {
                // Only the error goes back and no signal follows, so the source has to learn of
                // the refusal from the reply itself.
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                           "not allowed");
                return;
            }
            // The reply goes out before the signal. Both use the same connection, and the bus
            // keeps their order, so the client sees its start succeed before the first position
            // arrives.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // No destination is given, so the signal reaches whoever subscribed to it. The old
            // path is "/" because there was no earlier location, and the new one names the object
            // whose properties hold the position.
            g_dbus_connection_emit_signal(c, nullptr, kClientPath, "org.freedesktop.GeoClue2.Client", "LocationUpdated",
                                          g_variant_new("(oo)", "/", kLocationPath), nullptr);
        } else {
            // `Stop` is the one declared method left, so it needs no test of its name.
            ++self->stops;
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    // Serves the position as fixed values, with some of them marked as unknown. The returned
    // variant is passed on to GDBus, which releases it.
    static GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                                 gpointer data)
    {
        auto* self = static_cast<FakeGeoClue*>(data);
        std::string p = name;
        if (p == "Latitude")
            return g_variant_new_double(52.52);
        if (p == "Longitude")
            return g_variant_new_double(13.405);
        if (p == "Accuracy")
            return g_variant_new_double(25);
        // The lowest double stands for an altitude that is not known. The source must not report
        // it as a height, and the test looks for a negative vertical accuracy instead.
        if (p == "Altitude")
            return g_variant_new_double(-G_MAXDOUBLE);
        // Negative numbers mark both as unknown, and the test expects the speed to stay below
        // zero.
        if (p == "Speed" || p == "Heading")
            return g_variant_new_double(-1);
        // A pair of seconds and microseconds: 1700000000 and 500000 must come out as 1700000000.5.
        if (p == "Timestamp")
            return g_variant_new("(tt)", guint64(1700000000), guint64(500000));
        if (p == "DesktopId")
            return g_variant_new_string(self->desktopId.c_str());
        if (p == "RequestedAccuracyLevel")
            return g_variant_new_uint32(self->accuracy);
        return nullptr;
    }

    static gboolean setProperty(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                GVariant* value, GError**, gpointer data)
    {
        auto* self = static_cast<FakeGeoClue*>(data);
        // Only two properties can be written, so whatever is not the desktop id is the accuracy.
        // The declared types have been checked before this point, which is why the values are read
        // without a test.
        if (std::string(name) == "DesktopId")
            self->desktopId = g_variant_get_string(value, nullptr);
        else
            self->accuracy = g_variant_get_uint32(value);
        return true;
    }
};

// Stores what the source reports, for the tests to wait on and compare. Positions of several calls
// are joined in order, so the front one is the first ever reported.
struct Recorder : QVPositionSource::Delegate {
    int authorizationChanges = 0;
    std::vector<QVPosition> positions;
    std::vector<int> failures;
    void authorizationChanged(QVPositionSource&) override { ++authorizationChanges; }
    void positionsUpdated(QVPositionSource&, const std::vector<QVPosition>& p) override
    {
        positions.insert(positions.end(), p.begin(), p.end());
    }
    void failed(QVPositionSource&, int code) override { failures.push_back(code); }
};

// Follows one successful run from the request for authorization to the stop. Between steps the
// loop has to run, since replies, signals and the fake's own handlers are all delivered through
// it.
TEST(GeoCluePositionSource, AuthorizesThroughTheServiceAndReportsItsPositions)
{
    FakeGeoClue service;
    ASSERT_TRUE(QVGeoCluePositionSource::serviceAvailable(service.client));
    Recorder recorder;
    QVGeoCluePositionSource source(service.client, "org.orvane.Orvane");
    // The delegate is set before anything is requested, so the count of authorization changes
    // starts at zero and misses none.
    source.setDelegate(&recorder);
    source.setHighAccuracy(true);
    // Creating the source asks for nothing by itself; authorization stays open until it is
    // requested.
    EXPECT_EQ(source.authorization(), QVPositionSource::NotDetermined);
    source.requestAuthorization();
    ASSERT_TRUE(RunLoop::runUntil([&] { return source.authorization() == QVPositionSource::Authorized; }, 10));
    EXPECT_EQ(recorder.authorizationChanges, 1);
    EXPECT_EQ(service.desktopId, "org.orvane.Orvane");
    // The accuracy has a wait of its own because it may reach the service after the authorization
    // is reported. Level 8 is the highest that GeoClue defines.
    EXPECT_TRUE(RunLoop::runUntil([&] { return service.accuracy == 8; }, 5)) << "exact for high accuracy";

    // Leads to `Start` on the fake, which answers and then announces its location. The source has
    // to read the properties of that object before it can report a position.
    source.startUpdating();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !recorder.positions.empty(); }, 10));
    const QVPosition& p = recorder.positions.front();
    EXPECT_DOUBLE_EQ(p.latitude, 52.52);
    EXPECT_DOUBLE_EQ(p.longitude, 13.405);
    EXPECT_DOUBLE_EQ(p.horizontalAccuracy, 25);
    EXPECT_LT(p.verticalAccuracy, 0) << "an unknown altitude stays unknown";
    EXPECT_LT(p.speed, 0);
    EXPECT_DOUBLE_EQ(p.timestamp, 1700000000.5);
    // Stopping is a call over the bus as well, so the test waits for it to arrive. Comparing with
    // 1 also shows that no other stop came before it.
    source.stopUpdating();
    EXPECT_TRUE(RunLoop::runUntil([&] { return service.stops == 1; }, 5));
}

TEST(GeoCluePositionSource, ARefusedStartDeniesAndAMissingServiceIsNotUsed)
{
    FakeGeoClue service;
    // Only `Start` is refused. The client can still be obtained, so authorization is granted at
    // first and withdrawn when updates are started.
    service.refuseStart = true;
    Recorder recorder;
    QVGeoCluePositionSource source(service.client, "org.orvane.Orvane");
    source.setDelegate(&recorder);
    source.requestAuthorization();
    ASSERT_TRUE(RunLoop::runUntil([&] { return source.authorization() == QVPositionSource::Authorized; }, 10));
    source.startUpdating();
    ASSERT_TRUE(RunLoop::runUntil([&] { return !recorder.failures.empty(); }, 10));
    // The refusal is reported in two ways, as a failure code to the delegate and as the new
    // authorization state.
    EXPECT_EQ(recorder.failures.front(), QVPositionSource::AuthorizationDenied);
    EXPECT_EQ(source.authorization(), QVPositionSource::Denied);
    EXPECT_TRUE(recorder.positions.empty());

    // A bus without the service: not available, so the unavailable source stays.
    GVariant* r = g_dbus_connection_call_sync(service.service, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "ReleaseName",
                                              g_variant_new("(s)", QVGeoCluePositionSource::kServiceName), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (r)
        g_variant_unref(r);
    // The bus and both connections are still up and the objects are still registered. Only the
    // name has been given up, so the answer must depend on the name.
    EXPECT_FALSE(QVGeoCluePositionSource::serviceAvailable(service.client));
}

} // namespace
