// The about window's texts come from the bundled credits and licence pages.
#include "app/AboutPanel.h"

#include <gtest/gtest.h>

using namespace orvane;

TEST(AboutPanel, ReadsNameCreditsAndLicenceFromTheBundledPages)
{
    // Reads the real bundled pages, so a change to their wording has to be matched here; the
    // version is only required to be present.
    AboutPanelContent about = AboutPanelContent::load();
    EXPECT_EQ(about.name, "Orvane");
    EXPECT_FALSE(about.version.empty());
    EXPECT_EQ(about.comments, "Orvane is a web browser for the Linux desktop.");
    EXPECT_EQ(about.creditsSectionTitle, "Built with");
    ASSERT_FALSE(about.credits.empty());
    EXPECT_EQ(about.credits.front(), "WebKitGTK, the web content engine");
    EXPECT_NE(about.licenseText.find("Permission is hereby granted"), std::string::npos);
    EXPECT_EQ(about.licenseText.find('<'), std::string::npos) << "no markup in the licence text";
}

TEST(AboutPanel, PagesWithEntitiesOrMissingPartsGivePlainText)
{
    // Character references have to be decoded after the tags are taken out: "A &lt;b&gt;" must end
    // as "A <b>", not lose its last part as a tag. Runs of white space, line feeds included,
    // shrink to one space.
    AboutPanelContent about = AboutPanelContent::fromPages(
        "<h1>Name &amp; Co</h1><p>A  line\n over two</p><h2>Thanks</h2><ul><li>A &lt;b&gt;</li><li>B</li></ul>", "");
    EXPECT_EQ(about.name, "Name & Co");
    EXPECT_EQ(about.comments, "A line over two");
    EXPECT_EQ(about.creditsSectionTitle, "Thanks");
    EXPECT_EQ(about.credits, (std::vector<std::string>{"A <b>", "B"}));
    EXPECT_TRUE(about.licenseText.empty());
    // Without a heading the name falls back to "Orvane", and a licence page without tags comes
    // through unchanged.
    AboutPanelContent empty = AboutPanelContent::fromPages("", "not html at all");
    EXPECT_EQ(empty.name, "Orvane");
    EXPECT_TRUE(empty.credits.empty());
    EXPECT_EQ(empty.licenseText, "not html at all");
}
