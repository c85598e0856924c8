#pragma once
// `gdbus call` against the running program on its private session bus, run
// while the test's own main loop keeps reading the program's output, and the
// object paths of its replies.

#include "app/OrvaneProcess.h"

#include <string>
#include <vector>

namespace orvane::test {

struct CallResult {
    bool ok = false;
    std::string out, err;
};

// `runner` is the command that runs gdbus, if any (such as one that changes its user).
inline CallResult gdbus(const SessionBus& bus, const std::string& path, const std::string& method,
                        const std::vector<std::string>& args = {}, const std::vector<std::string>& runner = {})
{
    std::vector<std::string> argv = runner;
    for (const char* a : {"gdbus", "call", "--address"})
        argv.push_back(a);
    for (const std::string& a : {bus.address, std::string("--dest"), std::string("org.orvane.Orvane"),
                                 std::string("--object-path"), path, std::string("--method"), method})
        argv.push_back(a);
    // After "--", so that a negative index is not taken for an option.
    if (!args.empty())
        argv.push_back("--");
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // Run asynchronously: the test's own main loop must keep reading the program's output.
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(cargv.data(),
                                             GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
                                             &error);
    CallResult result;
    if (!process) {
        result.err = error ? error->message : "gdbus did not start";
        g_clear_error(&error);
        return result;
    }
    struct Done { bool finished = false; char* out = nullptr; char* err = nullptr; };
    Done done;
    g_subprocess_communicate_utf8_async(process, nullptr, nullptr, [](GObject* source, GAsyncResult* res, gpointer user) {
        auto* d = static_cast<Done*>(user);
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), res, &d->out, &d->err, nullptr);
        d->finished = true;
    }, &done);
    RunLoop::runUntil([&] { return done.finished; }, 30);
    if (done.finished) {
        g_subprocess_wait(process, nullptr, nullptr);
        result.ok = g_subprocess_get_successful(process);
    }
    result.out = done.out ? done.out : "";
    result.err = done.err ? done.err : "";
    g_free(done.out);
    g_free(done.err);
    g_object_unref(process);
    while (!result.out.empty() && result.out.back() == '\n')
        result.out.pop_back();
    return result;
}

// The object path in a reply "(objectpath '/…',)".
inline std::string objectPath(const std::string& reply)
{
    auto start = reply.find('\'');
    auto end = reply.rfind('\'');
    return start == std::string::npos || end <= start ? std::string() : reply.substr(start + 1, end - start - 1);
}

// Every object path of a reply "([objectpath '/a', '/b'],)" (the type is named once).
inline std::vector<std::string> objectPaths(const std::string& reply)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = reply.find("'/", at)) != std::string::npos) {
        auto end = reply.find('\'', at + 1);
        out.push_back(reply.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return out;
}

} // namespace orvane::test
