/*
 * Looks up localised texts and fills their placeholders by scanning the format once from left to
 * right, so inserted arguments are not scanned again.
 */
#include "profile/AppStrings.h"

#include "platform/Localization.h"

#include <cctype>

namespace orvane::AppStrings {

std::string text(const std::string& key)
{
    return localizedString(key, "Localizable");
}

std::string format(const std::string& key, const std::vector<std::string>& arguments)
{
    return formatString(text(key), arguments);
}

std::string formatString(const std::string& fmt, const std::vector<std::string>& arguments)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 >= fmt.size()) {
            out += fmt[i];
            continue;
        }
        std::size_t j = i + 1;
        if (fmt[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        // Optional position "N$".
        std::size_t position = 0;
        // Digits count as a position only before '$'. In "%5d" they do not, so no conversion is
        // found at '5' and the whole text is copied as it stands.
        std::size_t k = j;
        while (k < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[k])))
            position = position * 10 + std::size_t(fmt[k++] - '0');
        if (k > j && k < fmt.size() && fmt[k] == '$')
            j = k + 1;
        else
            position = 0;
        // Length modifiers, then the conversion.
        while (j < fmt.size() && (fmt[j] == 'l' || fmt[j] == 'q' || fmt[j] == 'z'))
            ++j;
        if (j < fmt.size() && std::string_view("@dusi").find(fmt[j]) != std::string_view::npos) {
            // Positioned placeholders leave the running counter alone: "%2$@ %@" with a and b
            // gives "b a". A missing argument adds nothing.
            const std::size_t index = position ? position - 1 : next++;
            if (index < arguments.size())
                out += arguments[index];
            i = j;
            continue;
        }
        out += fmt[i];
    }
    return out;
}

} // namespace orvane::AppStrings
