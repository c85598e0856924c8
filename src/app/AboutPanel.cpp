/*
 * Turns the credits and licence pages into the plain fields an about window shows. load fetches
 * both pages by name, with an empty string for one that is absent, and hands them to fromPages,
 * which parses each with libxml2 and reads the tree through walk and textOf. The two pages are
 * handled apart, so one that gives no document leaves its own fields empty and does not disturb
 * the other's.
 */
#include "app/AboutPanel.h"

#include "platform/Resources.h"

#include <libxml/HTMLparser.h>

#include <cctype>
#include <functional>
#include <memory>

#ifndef ORVANE_VERSION_STRING
#define ORVANE_VERSION_STRING "0.1.0" // the version the user agent also names
#endif

namespace orvane {

namespace {

using XmlDoc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

XmlDoc parseHTML(const std::string& html)
{
    if (html.empty())
        return XmlDoc(nullptr, &xmlFreeDoc);
    // HTML_PARSE_RECOVER builds a tree even from broken markup, and HTML_PARSE_NONET keeps the
    // parser off the network. The returned pointer owns the tree, so nodes are valid only while it
    // lives.
    return XmlDoc(htmlReadMemory(html.data(), int(html.size()), nullptr, "utf-8",
                                 HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING),
                  &xmlFreeDoc);
}

bool isElement(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && xmlStrcasecmp(node->name, BAD_CAST name) == 0;
}

// The text of a node with runs of white space made one space (kept as is in <pre>).
std::string textOf(const xmlNode* node, bool keepSpace = false)
{
    xmlChar* raw = xmlNodeGetContent(node);
    std::string text = raw ? reinterpret_cast<const char*>(raw) : "";
    xmlFree(raw);
    if (keepSpace) {
        while (!text.empty() && (text.front() == '\n' || text.front() == '\r'))
            text.erase(text.begin());
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        return text;
    }
    std::string out;
    bool space = false;
    for (char ch : text) {
        if (std::isspace(static_cast<unsigned char>(ch))) {
            // A space is only noted here and written before the next visible character, so leading
            // and trailing white space vanish: " a  b " becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += ch;
    }
    return out;
}

void walk(xmlNode* node, const std::function<void(xmlNode*)>& visit)
{
    // Each node is visited before its children and its later siblings, which gives page order;
    // fromPages relies on that to know the heading before a list. A null node ends the loop at
    // once.
    for (xmlNode* n = node; n; n = n->next) {
        visit(n);
        walk(n->children, visit);
    }
}

} // namespace

AboutPanelContent AboutPanelContent::fromPages(const std::string& creditsHTML, const std::string& licenseHTML)
{
    AboutPanelContent content;
    content.name = "Orvane";
    content.version = ORVANE_VERSION_STRING;

    if (XmlDoc doc = parseHTML(creditsHTML)) {
        std::string lastHeading;
        walk(xmlDocGetRootElement(doc.get()), [&](xmlNode* n) {
            if (isElement(n, "h1") && !textOf(n).empty())
                content.name = textOf(n);
            else if (isElement(n, "h2") || isElement(n, "h3"))
                lastHeading = textOf(n);
            else if (isElement(n, "p") && content.comments.empty())
                content.comments = textOf(n);
            else if (isElement(n, "li")) {
                // The title is taken at the first item only, so items of a later list join the
                // same credits under the first list's heading.
                if (content.credits.empty())
                    content.creditsSectionTitle = lastHeading;
                content.credits.push_back(textOf(n));
            }
        });
    }
    if (XmlDoc doc = parseHTML(licenseHTML)) {
        std::string text;
        walk(xmlDocGetRootElement(doc.get()), [&](xmlNode* n) {
            std::string part;
            if (isElement(n, "p") || isElement(n, "li"))
                part = textOf(n);
            else if (isElement(n, "pre"))
                part = textOf(n, true);
            if (part.empty())
                return;
            if (!text.empty())
                text += "\n\n";
            text += part;
        });
        content.licenseText = text;
    }
    return content;
}

AboutPanelContent AboutPanelContent::load()
{
    return fromPages(Resources::data("AboutCredits.html").value_or(""), Resources::data("AboutLicense.html").value_or(""));
}

} // namespace orvane
