#pragma once
// Whether a page may learn the position: a site permission stored for its host (or
// a parent domain) decides; without one the user is asked. The question's texts.

#include <cstdint>
#include <string>

namespace orvane {

inline constexpr const char* QVPermissionTypeGeolocation = "geolocation";

class QVGeolocationPermission {
public:
    enum Decision { Ask, Allow, Deny };

    // The decision for a stored policy (QVPermissionUnknown and unknown values ask).
    static Decision decisionForPolicy(std::int32_t policy);
    // The decision for the page at `uri` from the shared site permissions.
    static Decision decisionForURI(const std::string& uri);

    // The question: its title names the page's host ("this page" without one).
    static std::string promptTitle(const std::string& uri);
    static std::string promptText();
    static std::string allowButton();
    static std::string denyButton();
};

} // namespace orvane
