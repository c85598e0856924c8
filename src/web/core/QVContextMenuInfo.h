/*
 * Carries one context click's report as a set of flag bits and five optional strings. The flags
 * are fixed by the constructor, while the strings start empty and are filled in one by one through
 * the setters.
 */
#pragma once
// What the page script reported about the element under a context click; the
// browser window builds its menu from it.

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

class QVContextMenuInfo {
public:
    // Each value is a separate bit, so one click can combine them: a linked image is 0x1 | 0x2 =
    // 0x3.
    enum Flags : std::uint32_t {
        kLink = 0x1,
        kImage = 0x2,
        kPage = 0x4,
        kEditable = 0x8,
        kEditableOther = 0x10,
        kAlternateItems = 0x40,
    };

    explicit QVContextMenuInfo(std::uint32_t flags = 0) : mFlags(flags) {}

    std::uint32_t flags() const { return mFlags; }
    const std::optional<std::string>& linkURL() const { return mLinkURL; }
    const std::optional<std::string>& linkText() const { return mLinkText; }
    const std::optional<std::string>& imageURL() const { return mImageURL; }
    const std::optional<std::string>& documentURL() const { return mDocumentURL; }
    const std::optional<std::string>& selectedText() const { return mSelectedText; }

    // Setting a string does not touch mFlags, so whoever fills the object must pass matching flags
    // to the constructor. Passing nullopt clears the string again.
    void setLinkURL(std::optional<std::string> s) { mLinkURL = std::move(s); }
    void setLinkText(std::optional<std::string> s) { mLinkText = std::move(s); }
    void setImageURL(std::optional<std::string> s) { mImageURL = std::move(s); }
    void setDocumentURL(std::optional<std::string> s) { mDocumentURL = std::move(s); }
    void setSelectedText(std::optional<std::string> s) { mSelectedText = std::move(s); }

private:
    std::uint32_t mFlags;
    std::optional<std::string> mLinkURL;
    std::optional<std::string> mLinkText;
    std::optional<std::string> mImageURL;
    std::optional<std::string> mDocumentURL;
    std::optional<std::string> mSelectedText;
};

} // namespace orvane
