/*
 * Drops all characters but ASCII digits and slices the rest from the right, so 15551234567 gives
 * remainder 1, area code 555, prefix 123 and suffix 4567.
 */
#include "toolkit/PhoneNumber.h"

namespace orvane {

PhoneNumber::PhoneNumber(const std::optional<std::string>& input)
{
    if (!input)
        return;
    std::string digits;
    for (char c : *input)
        if (c >= '0' && c <= '9')
            digits += c;
    const std::size_t n = digits.size();
    if (n < 10 && n != 7)
        return;
    mPrefix = digits.substr(n - 7, 3);
    mSuffix = digits.substr(n - 4);
    if (n >= 10) {
        mAreaCode = digits.substr(n - 10, 3);
        mRemainder = digits.substr(0, n - 10);
    }
}

} // namespace orvane
