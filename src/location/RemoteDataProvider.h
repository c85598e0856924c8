#pragma once
// The loader of small remote resources (site icons): one load per address at a
// time, every caller of a running address told when it ends, a 60-second limit,
// and loads from earlier answers only when the caller does not allow the network.
// Bodies are capped (kMaxBodyBytes); an answer with an HTTP error status or a
// larger body ends without data and without an error.

#include "platform/Error.h"
#include "platform/Value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

typedef struct _SoupSession SoupSession;

namespace orvane {

// "remoteload_notification": object the target; user info below.
constexpr const char* kRemoteDataLoadRequestNotification = "remoteload_notification";
constexpr const char* kRemoteDataLoadRequestURIKey = "remoteload_uri_key";
constexpr const char* kRemoteDataLoadRequestDataKey = "remoteload_data_key";
constexpr const char* kRemoteDataLoadRequestUserDataKey = "remoteload_user_data_key";
constexpr const char* kRemoteDataLoadRequestResultKey = "remoteload_result_key";

class RemoteLoadListener {
public:
    virtual ~RemoteLoadListener() = default;
    // The end of a load: data only without an error; the error when the load
    // failed (network, time-out, cancelled); neither for an HTTP error status.
    virtual void doneRemoteLoad(const std::string& uri, const void* target, const Value& userData,
                                const std::optional<std::string>& data, const Error* error, bool usingNetwork) = 0;
};

class RemoteDataProvider : public RemoteLoadListener {
public:
    static constexpr double kTimeoutSeconds = 60;
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
    // Error codes of loads that did not end with an answer.
    static constexpr const char* kErrorDomain = "OrvaneRemoteData";
    enum ErrorCode { kErrorCancelled = -999, kErrorTimedOut = -1001, kErrorNotCached = -1008 };

    static RemoteDataProvider& sharedRemoteDataProvider();

    RemoteDataProvider();
    ~RemoteDataProvider() override;
    RemoteDataProvider(const RemoteDataProvider&) = delete;
    RemoteDataProvider& operator=(const RemoteDataProvider&) = delete;

    // Starts a load, or joins the running load of the same address. An empty
    // address answers true and loads nothing; an address that is not a valid
    // http or https URL answers false.
    bool loadURI(const std::string& uri, const void* target, RemoteLoadListener* listener, const Value& userData,
                 bool allowNetworking);
    // The same with the loader itself as listener: it posts kRemoteDataLoadRequestNotification.
    bool postURILoadRequest(const std::string& uri, const void* target, const Value& userData, bool allowNetworking);
    // Forgets and cancels every running load; their listeners are told with a cancellation error.
    void cancelOutstandingRequests();
    // A listener that goes away is told nothing more.
    void forgetListener(RemoteLoadListener* listener);

    bool isLoading(const std::string& uri) const { return mActiveTasks.count(uri) != 0; }
    std::size_t activeTaskCount() const { return mActiveTasks.size(); }
    void setTimeoutSeconds(double seconds) { mTimeoutSeconds = seconds; }

    void doneRemoteLoad(const std::string& uri, const void* target, const Value& userData,
                        const std::optional<std::string>& data, const Error* error, bool usingNetwork) override;

    struct Task;

private:
    void start(const std::shared_ptr<Task>& task);
    void finish(const std::shared_ptr<Task>& task, std::optional<std::string> data, std::optional<Error> error);
    friend struct TaskIO;

    SoupSession* mSession = nullptr;
    std::map<std::string, std::shared_ptr<Task>> mActiveTasks;
    // Bodies of answered loads of this run, for loads without the network.
    std::map<std::string, std::string> mAnswers;
    std::size_t mAnswerBytes = 0;
    double mTimeoutSeconds = kTimeoutSeconds;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace orvane
