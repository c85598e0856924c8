#pragma once
// Window › Certificates: the desktop's certificate and keyring manager, found
// through GIO by its application id (GNOME's keyring manager). Without one
// installed the command does nothing. A preference pane asks for it with the
// notification kShowCertificatesNotification.

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace orvane::CertificateManager {

inline constexpr const char* kIdentifier = "org.gnome.seahorse.Application.desktop";
inline constexpr const char* kShowCertificatesNotification = "ShowCertificatesNotification";

// Starts the manager when it is installed (`context` may be null); answers
// whether it was started.
bool open(GAppLaunchContext* context);

} // namespace orvane::CertificateManager
