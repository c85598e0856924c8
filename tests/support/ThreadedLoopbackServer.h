#pragma once
// A loopback server answering on a thread of its own, for code under test that
// waits for a transfer while blocking the main thread (a server on the main
// context could not answer then). The set-up runs on the server's thread
// before the first request; delayed answers (delaySeconds) are held on the
// main context and so are never sent while the main thread blocks.

#include "support/LoopbackServer.h"

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace orvane::test {

class ThreadedLoopbackServer {
public:
    explicit ThreadedLoopbackServer(std::function<void(LoopbackServer&)> setUp)
    {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        std::promise<void> ready;
        auto started = ready.get_future();
        m_thread = std::thread([this, setUp = std::move(setUp), &ready] {
            g_main_context_push_thread_default(m_context);
            m_server = std::make_unique<LoopbackServer>();
            setUp(*m_server);
            ready.set_value();
            g_main_loop_run(m_loop);
            m_server.reset();
            g_main_context_pop_thread_default(m_context);
        });
        started.wait();
    }
    ~ThreadedLoopbackServer()
    {
        // Quits from inside the server's loop, so that a quit can never come
        // before the loop runs.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(quit, +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, m_loop, nullptr);
        g_source_attach(quit, m_context);
        g_source_unref(quit);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    ThreadedLoopbackServer(const ThreadedLoopbackServer&) = delete;
    ThreadedLoopbackServer& operator=(const ThreadedLoopbackServer&) = delete;

    std::string url(const std::string& path) const { return m_server->url(path); }

private:
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::unique_ptr<LoopbackServer> m_server;
    std::thread m_thread;
};

} // namespace orvane::test
