#pragma once
// Owning holders for GObject references and signal connections, used alike for
// GIO, GTK, WebKit and libsoup objects.

#include <glib-object.h>
#include <utility>

namespace orvane {

template <typename T>
class GRef {
public:
    GRef() = default;
    GRef(std::nullptr_t) {}
    // Takes over a reference the caller owns (a "transfer full" result).
    static GRef adopt(T* p) { GRef r; r.m_p = p; return r; }
    // Adds a reference of its own (a "transfer none" result).
    static GRef retain(T* p) { GRef r; r.m_p = p; if (p) g_object_ref(p); return r; }

    GRef(const GRef& o) : m_p(o.m_p) { if (m_p) g_object_ref(m_p); }
    GRef(GRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    GRef& operator=(const GRef& o) { GRef(o).swap(*this); return *this; }
    GRef& operator=(GRef&& o) noexcept { GRef(std::move(o)).swap(*this); return *this; }
    ~GRef() { reset(); }

    void reset() { if (m_p) g_object_unref(std::exchange(m_p, nullptr)); }
    T* release() { return std::exchange(m_p, nullptr); }
    void swap(GRef& o) noexcept { std::swap(m_p, o.m_p); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    operator T*() const { return m_p; }

private:
    T* m_p = nullptr;
};

template <typename T> GRef<T> adoptGRef(T* p) { return GRef<T>::adopt(p); }
template <typename T> GRef<T> retainGRef(T* p) { return GRef<T>::retain(p); }

// A signal connection that is disconnected when the holder goes (or on disconnect()).
// The instance is watched weakly, so a destroyed instance is never touched.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_id(id)
    {
        if (instance && id) {
            m_instance = instance;
            g_object_add_weak_pointer(G_OBJECT(instance), &m_instance);
        }
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& o) noexcept { *this = std::move(o); }
    SignalConnection& operator=(SignalConnection&& o) noexcept
    {
        if (this != &o) {
            disconnect();
            if (o.m_instance) {
                g_object_remove_weak_pointer(G_OBJECT(o.m_instance), &o.m_instance);
                m_instance = o.m_instance;
                g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
            }
            m_id = o.m_id;
            o.m_instance = nullptr;
            o.m_id = 0;
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect()
    {
        if (m_instance) {
            if (m_id && g_signal_handler_is_connected(m_instance, m_id))
                g_signal_handler_disconnect(m_instance, m_id);
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
        m_instance = nullptr;
        m_id = 0;
    }
    bool connected() const { return m_instance && m_id; }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

// Frees a g_malloc'ed string when it goes.
class GCharPtr {
public:
    explicit GCharPtr(char* p = nullptr) : m_p(p) {}
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(m_p); }
    char* get() const { return m_p; }
    const char* c_str() const { return m_p ? m_p : ""; }
    explicit operator bool() const { return m_p != nullptr; }
private:
    char* m_p;
};

} // namespace orvane
