#pragma once
// Search plug-in descriptions: fetched from where a page advertised them and
// parsed with no network access and no entity expansion. The parser class is
// chosen by the description's MIME type; OpenSearch is the one format known.

#include "platform/Error.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace orvane {

constexpr const char* kXMLSearchPluginParserErrorDomain = "XMLSearchPluginParserErrorDomain";
constexpr const char* kOpenSearchMIMEType = "application/opensearchdescription+xml";

enum XMLSearchPluginParserErrorCode {
    kXMLSearchPluginParserUnsupportedSearchURLError = 0,
    kXMLSearchPluginParserPluginNotFoundError = 1,
    kXMLSearchPluginParserInvalidPluginFormatError = 2,
};

class XMLSearchPluginParser {
public:
    // The largest description accepted, in bytes.
    static constexpr std::size_t kMaximumPluginSize = 1024 * 1024;
    // Time-out of the fetch, in seconds.
    static constexpr double kFetchTimeout = 3.0;

    static bool canParsePluginMIMEType(const std::string& mimeType);
    static std::unique_ptr<XMLSearchPluginParser> searchPluginParserWithMIMEType(const std::string& mimeType);
    virtual ~XMLSearchPluginParser() = default;

    // Fetches the description (http or https; a "file:" address only when
    // `allowFileURL`) and parses it; true when a usable engine was found.
    bool parseSearchPluginAtURL(const std::string& url, Error* error, bool allowFileURL = false);
    bool parseSearchPluginData(const std::string& data, Error* error);

    const std::string& searchEngineName() const { return mSearchEngineName; }
    const std::string& searchEngineURL() const { return mSearchEngineURL; }
    const std::string& searchEngineURLRequestMethod() const { return mSearchEngineURLRequestMethod; }

    static bool browserSupportsSearchQueryURLWithMIMEType(const std::string& mimeType);
    static bool browserSupportsSearchQueryURLWithRequestMethod(const std::string& method);
    static Error parsingErrorWithCode(long code);

    // Streaming callbacks (called by the XML reader).
    void elementStarted(const std::string& localName, const std::map<std::string, std::string>& attributes);
    void elementEnded(const std::string& localName);
    void charactersFound(const char* text, std::size_t length);

protected:
    XMLSearchPluginParser() = default;
    virtual void foundAttributes(const std::map<std::string, std::string>& attributes, const std::string& element) {}
    virtual void foundContents(const std::string& contents, const std::string& element) {}
    virtual void endedElement(const std::string& element) {}

    std::set<std::string> mElementsToParseContentsFor;
    std::set<std::string> mElementsToParseAttributesFor;
    bool mShouldParseContentsOfCurrentElement = false;
    std::string mSearchEngineName;
    std::string mSearchEngineURL;
    std::string mSearchEngineURLRequestMethod;
    std::unique_ptr<std::string> mCurrentElementBuffer;
};

class OpenSearchParser : public XMLSearchPluginParser {
public:
    OpenSearchParser();
    // Fills OpenSearch template parameters ("{searchTerms}" becomes "%s", ...).
    static std::string insertValuesForParametersInURLTemplate(const std::string& urlTemplate);

protected:
    void foundAttributes(const std::map<std::string, std::string>& attributes, const std::string& element) override;
    void foundContents(const std::string& contents, const std::string& element) override;
};

} // namespace orvane
