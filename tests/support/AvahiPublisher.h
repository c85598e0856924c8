#pragma once
// An "_http._tcp" service published on the private Avahi daemon of
// tests/support/with-avahi for as long as the object lives (avahi-publish keeps
// its service registered while it runs).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orvane::test {

class AvahiPublisher {
public:
    AvahiPublisher(const std::string& name, std::uint16_t port, const std::string& txt)
    {
        std::string portText = std::to_string(port);
        const char* argv[] = {"avahi-publish", "-s", name.c_str(), "_http._tcp", portText.c_str(), txt.c_str(), nullptr};
        GError* error = nullptr;
        m_process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error);
        if (!m_process) {
            ADD_FAILURE() << "avahi-publish: " << (error ? error->message : "");
            g_clear_error(&error);
        }
    }
    ~AvahiPublisher()
    {
        if (!m_process)
            return;
        g_subprocess_force_exit(m_process);
        g_subprocess_wait(m_process, nullptr, nullptr);
        g_object_unref(m_process);
    }
    AvahiPublisher(const AvahiPublisher&) = delete;
    AvahiPublisher& operator=(const AvahiPublisher&) = delete;

private:
    GSubprocess* m_process = nullptr;
};

} // namespace orvane::test
