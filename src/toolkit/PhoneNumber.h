#pragma once
// Splits a string of digits into area code, prefix, suffix and remainder:
// "(555) 123-4567" gives 555, 123 and 4567; seven digits give no area code;
// fewer than ten digits other than seven give no parts at all.

#include <optional>
#include <string>

namespace orvane {

class PhoneNumber {
public:
    explicit PhoneNumber(const std::optional<std::string>& phoneNumberString);

    const std::optional<std::string>& remainderString() const { return mRemainder; }
    const std::optional<std::string>& areaCodeString() const { return mAreaCode; }
    const std::optional<std::string>& prefixString() const { return mPrefix; }
    const std::optional<std::string>& suffixString() const { return mSuffix; }

private:
    // The digits in front of the area code (more than ten digits); empty for ten.
    std::optional<std::string> mRemainder;
    std::optional<std::string> mAreaCode, mPrefix, mSuffix;
};

} // namespace orvane
