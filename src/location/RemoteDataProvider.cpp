/*
 * Fetches small resources with libsoup and tells the callers waiting for an address how its load
 * ended. loadURI checks the address and joins the running task or makes one; start then sends the
 * message, or looks into the remembered answers when the network is not allowed. A TaskIO carries
 * a network load from callback to callback, collecting the body, until finish takes the task out
 * of the map, remembers the body and calls the waiters. Time-outs only trigger the cancellable,
 * and the pending callback reports the end.
 */
#include "location/RemoteDataProvider.h"

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <libsoup/soup.h>

#include <vector>

namespace orvane {

namespace {
// The limit for all bodies in mAnswers together. Passing it empties the whole store: eight bodies
// of 1 MiB just fit, and a ninth clears them all, itself included.
constexpr std::size_t kMaxRememberedAnswerBytes = 8 * 1024 * 1024;
constexpr gsize kReadChunk = 16 * 1024;
} // namespace

struct RemoteDataProvider::Task {
    struct Waiter {
        const void* target;
        RemoteLoadListener* listener;
        Value userData;
    };
    std::string uri;
    bool allowNetwork = true;
    std::vector<Waiter> waiters;
    GCancellable* cancellable = g_cancellable_new();
    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    std::string body;
    bool timedOut = false;
    bool tooLarge = false;
    bool finished = false;
    guint timeoutSource = 0;

    ~Task()
    {
        if (timeoutSource)
            g_source_remove(timeoutSource);
        g_clear_object(&stream);
        g_clear_object(&message);
        g_object_unref(cancellable);
    }
};

// The callbacks of one running load; keeps the task and checks the loader is alive.
struct TaskIO {
    RemoteDataProvider* provider;
    std::weak_ptr<bool> alive;
    std::shared_ptr<RemoteDataProvider::Task> task;

    bool live() const { return !alive.expired(); }

    static void sent(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* io = static_cast<TaskIO*>(data);
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
        if (!io->live()) {
            g_clear_object(&stream);
            g_clear_error(&error);
            delete io;
            return;
        }
        auto task = io->task;
        if (!stream) {
            io->fail(error);
            g_error_free(error);
            delete io;
            return;
        }
        task->stream = stream;
        guint status = soup_message_get_status(task->message);
        if (status < 200 || status > 299) {
            // An error page is never taken as the resource.
            io->provider->finish(task, std::nullopt, std::nullopt);
            delete io;
            return;
        }
        io->readMore();
    }

    void readMore()
    {
        // The TaskIO passes itself on as callback data, so it must stay allocated while a read is
        // pending; the paths that end the load delete it instead of reading on.
        g_input_stream_read_bytes_async(task->stream, kReadChunk, G_PRIORITY_DEFAULT, task->cancellable, read, this);
    }

    static void read(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* io = static_cast<TaskIO*>(data);
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
        if (!io->live()) {
            if (bytes)
                g_bytes_unref(bytes);
            g_clear_error(&error);
            delete io;
            return;
        }
        auto task = io->task;
        if (!bytes) {
            io->fail(error);
            g_error_free(error);
            delete io;
            return;
        }
        gsize size = 0;
        const char* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // An empty chunk marks the end of the stream. Only here does a downloaded body reach
        // finish, so a load broken off midway hands no partial data to its waiters.
        if (size == 0) {
            g_bytes_unref(bytes);
            io->provider->finish(task, std::move(task->body), std::nullopt);
            delete io;
            return;
        }
        // Checked before appending, so the body never grows past the cap: 1,048,576 bytes in all
        // are still accepted, one more ends the load.
        if (task->body.size() + size > RemoteDataProvider::kMaxBodyBytes) {
            g_bytes_unref(bytes);
            task->tooLarge = true;
            g_cancellable_cancel(task->cancellable);
            io->provider->finish(task, std::nullopt, std::nullopt);
            delete io;
            return;
        }
        task->body.append(p, size);
        g_bytes_unref(bytes);
        io->readMore();
    }

    void fail(GError* error)
    {
        // timedOut is tested first because a time-out also arrives as G_IO_ERROR_CANCELLED; the
        // flag alone tells it from a caller's cancellation.
        if (task->timedOut)
            provider->finish(task, std::nullopt, Error(RemoteDataProvider::kErrorDomain, RemoteDataProvider::kErrorTimedOut,
                                                       "The request timed out."));
        else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            provider->finish(task, std::nullopt, Error(RemoteDataProvider::kErrorDomain, RemoteDataProvider::kErrorCancelled,
                                                       "The request was cancelled."));
        else
            provider->finish(task, std::nullopt, Error::fromGError(error));
    }
};

RemoteDataProvider& RemoteDataProvider::sharedRemoteDataProvider()
{
    static RemoteDataProvider* provider = new RemoteDataProvider();
    return *provider;
}

RemoteDataProvider::RemoteDataProvider()
{
    mSession = soup_session_new_with_options("max-conns-per-host", 6, nullptr);
}

RemoteDataProvider::~RemoteDataProvider()
{
    // Expired first, so that callbacks still to come release their results and touch nothing of
    // this object. Waiters of loads cut off here are not told.
    mAlive.reset();
    for (auto& [uri, task] : mActiveTasks)
        g_cancellable_cancel(task->cancellable);
    mActiveTasks.clear();
    RunLoop::cancelPreviousPerformRequests(this);
    soup_session_abort(mSession);
    g_object_unref(mSession);
}

bool RemoteDataProvider::loadURI(const std::string& uri, const void* target, RemoteLoadListener* listener,
                                 const Value& userData, bool allowNetworking)
{
    if (uri.empty())
        return true;
    auto running = mActiveTasks.find(uri);
    if (running != mActiveTasks.end()) {
        // One load per address; this caller hears when it ends, like the first.
        running->second->waiters.push_back({target, listener, userData});
        return true;
    }
    GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!parsed)
        return false;
    char* lower = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
    std::string scheme = lower;
    g_free(lower);
    bool valid = (scheme == "http" || scheme == "https") && g_uri_get_host(parsed) && *g_uri_get_host(parsed);
    g_uri_unref(parsed);
    if (!valid)
        return false;

    auto task = std::make_shared<Task>();
    task->uri = uri;
    task->allowNetwork = allowNetworking;
    task->waiters.push_back({target, listener, userData});
    mActiveTasks[uri] = task;
    start(task);
    return true;
}

void RemoteDataProvider::start(const std::shared_ptr<Task>& task)
{
    if (!task->allowNetwork) {
        // From earlier answers only; a miss ends with an error.
        std::weak_ptr<Task> weak = task;
        // Handed to the run loop so that the listener is not called from inside loadURI. The weak
        // pointer makes the lambda do nothing once the task has been dropped.
        RunLoop::performAfterDelay(this, 0, [this, weak] {
            auto t = weak.lock();
            if (!t || t->finished)
                return;
            auto answer = mAnswers.find(t->uri);
            if (answer != mAnswers.end())
                finish(t, answer->second, std::nullopt);
            else
                finish(t, std::nullopt, Error(kErrorDomain, kErrorNotCached, "The resource is not in the cache."));
        });
        return;
    }
    task->message = soup_message_new("GET", task->uri.c_str());
    if (!task->message) {
        std::weak_ptr<Task> weak = task;
        RunLoop::performAfterDelay(this, 0, [this, weak] {
            if (auto t = weak.lock(); t && !t->finished)
                finish(t, std::nullopt, Error(kErrorDomain, -1000, "The address is not valid."));
        });
        return;
    }
    struct Timeout {
        std::weak_ptr<Task> task;
    };
    // One timer spans the whole load, headers and body together, and arriving data does not
    // restart it; 60 seconds become 60000 ms. It holds the task weakly, so it does not keep a
    // finished one alive.
    task->timeoutSource = g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(mTimeoutSeconds * 1000),
        +[](gpointer data) -> gboolean {
            if (auto t = static_cast<Timeout*>(data)->task.lock()) {
                // Returning G_SOURCE_REMOVE ends this source, so the id is cleared before finish
                // could remove it again. timedOut is set before the cancel so that fail reports a
                // time-out.
                t->timeoutSource = 0;
                t->timedOut = true;
                g_cancellable_cancel(t->cancellable);
            }
            return G_SOURCE_REMOVE;
        },
        new Timeout{task}, +[](gpointer data) { delete static_cast<Timeout*>(data); });
    auto* io = new TaskIO{this, mAlive, task};
    soup_session_send_async(mSession, task->message, G_PRIORITY_DEFAULT, task->cancellable, TaskIO::sent, io);
}

void RemoteDataProvider::finish(const std::shared_ptr<Task>& task, std::optional<std::string> data, std::optional<Error> error)
{
    if (task->finished)
        return;
    task->finished = true;
    if (task->timeoutSource) {
        g_source_remove(task->timeoutSource);
        task->timeoutSource = 0;
    }
    auto it = mActiveTasks.find(task->uri);
    // After cancelOutstandingRequests a new load of the same address may already hold this key,
    // and that one must stay. Erasing before the waiters are called lets a listener ask for the
    // address again and get a fresh load.
    if (it != mActiveTasks.end() && it->second == task)
        mActiveTasks.erase(it);
    if (data && !error && task->allowNetwork && data->size() <= kMaxBodyBytes) {
        auto& slot = mAnswers[task->uri];
        // A new slot is empty and subtracts 0; a reloaded address takes its old size off first, so
        // replacing 300 bytes by 500 adds 200.
        mAnswerBytes = mAnswerBytes - slot.size() + data->size();
        slot = *data;
        if (mAnswerBytes > kMaxRememberedAnswerBytes) {
            mAnswers.clear();
            mAnswerBytes = 0;
        }
    }
    // A listener may destroy the loader. This local weak copy can still be asked afterwards,
    // unlike the member itself.
    std::weak_ptr<bool> alive = mAlive;
    for (const auto& w : task->waiters) {
        if (alive.expired())
            return;
        if (w.listener)
            w.listener->doneRemoteLoad(task->uri, w.target, w.userData, error ? std::nullopt : data,
                                       error ? &*error : nullptr, task->allowNetwork);
    }
}

bool RemoteDataProvider::postURILoadRequest(const std::string& uri, const void* target, const Value& userData,
                                            bool allowNetworking)
{
    return loadURI(uri, target, this, userData, allowNetworking);
}

void RemoteDataProvider::cancelOutstandingRequests()
{
    // Moved out first because finish and the listeners it calls may change mActiveTasks during the
    // loop.
    auto tasks = std::move(mActiveTasks);
    mActiveTasks.clear();
    for (auto& [uri, task] : tasks) {
        // A task with a message has an operation pending whose callback will report the
        // cancellation; one without has none, so it is finished right here.
        if (task->message) {
            g_cancellable_cancel(task->cancellable);
        } else {
            finish(task, std::nullopt, Error(kErrorDomain, kErrorCancelled, "The request was cancelled."));
        }
    }
}

void RemoteDataProvider::forgetListener(RemoteLoadListener* listener)
{
    // The waiter stays with a null listener, which finish skips, so the load goes on for the
    // others.
    for (auto& [uri, task] : mActiveTasks)
        for (auto& w : task->waiters)
            if (w.listener == listener)
                w.listener = nullptr;
}

void RemoteDataProvider::doneRemoteLoad(const std::string& uri, const void* target, const Value& userData,
                                        const std::optional<std::string>& data, const Error* error, bool)
{
    // After an HTTP error status or an oversized body neither the data key nor the result key is
    // set, so observers must expect both to be missing.
    Value info = Value::dictionary({{kRemoteDataLoadRequestURIKey, uri}});
    if (data)
        info.set(kRemoteDataLoadRequestDataKey, Data(data->begin(), data->end()));
    if (!userData.isNull())
        info.set(kRemoteDataLoadRequestUserDataKey, userData);
    if (error)
        info.set(kRemoteDataLoadRequestResultKey, Value::dictionary({{"domain", error->domain},
                                                                     {"code", static_cast<long long>(error->code)},
                                                                     {"message", error->message}}));
    NotificationCenter::defaultCenter().post(kRemoteDataLoadRequestNotification, target, info);
}

} // namespace orvane
