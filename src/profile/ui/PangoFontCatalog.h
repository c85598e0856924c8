#pragma once
// The installed font families as the desktop's font system (Pango) lists them.

#include "profile/PreferenceManager.h"

namespace orvane {

class PangoFontCatalog final : public FontCatalog {
public:
    std::vector<std::string> familyNames() const override;
    std::optional<std::string> familyForFontName(const std::string& name, double points) const override;
    // Makes it the preference store's catalog.
    static void install();
};

} // namespace orvane
