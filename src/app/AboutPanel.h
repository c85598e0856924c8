#pragma once
// What the standard about window shows: the application's name and version, a
// line about it, the credits and the licence, read from the bundled pages
// "AboutCredits.html" and "AboutLicense.html" (the same pages the about: addresses
// show), so that the two never disagree.

#include <string>
#include <vector>

namespace orvane {

struct AboutPanelContent {
    std::string name;
    std::string version;
    std::string comments;              // the credits page's first paragraph
    std::string creditsSectionTitle;   // the heading above the credits list
    std::vector<std::string> credits;  // the credits list, one entry per item
    std::string licenseText;           // the licence page as plain text

    // Reads the bundled pages; entries a page lacks stay empty.
    static AboutPanelContent load();
    // Reads given page sources (HTML).
    static AboutPanelContent fromPages(const std::string& creditsHTML, const std::string& licenseHTML);
};

} // namespace orvane
