/*
 * Turns a search engine description, read from an http, https or file address or handed over as
 * bytes, into an engine name, a query address and a request method. The bytes go through a libxml2
 * push parser whose callbacks call elementStarted, charactersFound and elementEnded on the parser
 * object. Those pass on the attributes and texts the subclass listed in its constructor, and
 * OpenSearchParser stores what it needs in the shared result fields. The fields fill while the
 * document is still being read, so they count only once parseSearchPluginData has returned true. A
 * registry keyed by MIME type picks the subclass.
 */
#include "location/XMLSearchPluginParser.h"

#include "platform/Localization.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <functional>
#include <glib.h>
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <thread>

namespace orvane {

namespace {

using Factory = std::function<std::unique_ptr<XMLSearchPluginParser>()>;

const std::map<std::string, Factory>& registry()
{
    // Built on the first call and kept for the life of the program, so iterators into it stay
    // valid. Each factory call makes a new parser, which matters because parsing leaves its
    // results in the object.
    static const std::map<std::string, Factory> r{
        {kOpenSearchMIMEType, [] { return std::make_unique<OpenSearchParser>(); }},
    };
    return r;
}

std::string lowercase(std::string s)
{
    // Only A to Z change, whatever the locale; the bytes of multi-byte UTF-8 characters pass
    // through untouched.
    for (auto& c : s)
        c = char(g_ascii_tolower(c));
    return s;
}

// --- The XML reader: SAX2 callbacks. No entity is ever declared, loaded or
// expanded: declarations are not handled, lookups answer only the five
// predefined entities, and the document's DTD is never fetched.

// The callbacks get the parser itself as their context: with a user context
// other than the parser context, libxml2 also skips its own entity lookup.
XMLSearchPluginParser* parserOf(void* ctx)
{
    // The cast is valid only because runXMLParse hands libxml2 a pointer of exactly this base
    // type; passing a pointer to another type would break it.
    return static_cast<XMLSearchPluginParser*>(ctx);
}

std::string text(const xmlChar* s)
{
    return s ? reinterpret_cast<const char*>(s) : "";
}

void onStartElement(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                    int nbAttributes, int, const xmlChar** attributes)
{
    std::map<std::string, std::string> attrs;
    for (int i = 0; i < nbAttributes; ++i) {
        // libxml2 passes five pointers per attribute: local name, prefix, namespace URI, start of
        // value and end of value. The value has no terminating NUL, so its length must come from
        // the last two.
        const xmlChar** a = attributes + i * 5;
        std::string value(reinterpret_cast<const char*>(a[3]), size_t(a[4] - a[3]));
        // Without entity substitution the reader hands "&" over as its character reference.
        for (size_t p; (p = value.find("&#38;")) != std::string::npos;)
            value.replace(p, 5, "&");
        // The key is the local name without its prefix, so of two attributes that differ only in
        // prefix the later one is kept.
        attrs[text(a[0])] = value;
    }
    parserOf(ctx)->elementStarted(text(localname), attrs);
}

void onEndElement(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*)
{
    parserOf(ctx)->elementEnded(text(localname));
}

void onCharacters(void* ctx, const xmlChar* ch, int len)
{
    parserOf(ctx)->charactersFound(reinterpret_cast<const char*>(ch), size_t(len));
}

xmlEntityPtr onGetEntity(void*, const xmlChar* name)
{
    // The five names are lt, gt, amp, quot and apos; for any other name the answer is null.
    return xmlGetPredefinedEntity(name);
}

void onIgnoredMessage(void*, const char*, ...) {}

bool runXMLParse(XMLSearchPluginParser* parser, const std::string& data)
{
    // Callbacks left null by the memset are not called. The magic number is what makes libxml2 use
    // the namespace-aware element callbacks; without it startElementNs and endElementNs would be
    // ignored.
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStartElement;
    sax.endElementNs = onEndElement;
    sax.characters = onCharacters;
    // CDATA sections arrive as ordinary text, so a name wrapped in one is read like any other.
    sax.cdataBlock = onCharacters;
    sax.getEntity = onGetEntity;
    sax.getParameterEntity = onGetEntity;
    // Messages are dropped, but errors still show in the return code and the wellFormed flag
    // checked below.
    sax.warning = onIgnoredMessage;
    sax.error = onIgnoredMessage;
    sax.fatalError = onIgnoredMessage;
    // No internalSubset, externalSubset, entityDecl, resolveEntity: declarations go nowhere.

    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, parser, nullptr, 0, nullptr);
    if (!ctxt)
        return false;
    // The context was created without any data, so the options are in force before the first byte
    // is parsed.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
    // These fields must be set after xmlCtxtUseOptions, which writes them itself from the option
    // flags.
    ctxt->replaceEntities = 0;
    ctxt->loadsubset = 0;
    ctxt->validate = 0;
    // The whole document goes in as one chunk, and the final 1 marks the end of input, so a
    // document that stops halfway is reported as an error.
    int rc = xmlParseChunk(ctxt, data.data(), int(data.size()), 1);
    bool ok = rc == 0 && ctxt->wellFormed;
    // A document type declaration makes libxml2 keep a document of its own.
    if (ctxt->myDoc) {
        // xmlFreeParserCtxt does not free this document, so it has to be released while the
        // context can still be read.
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return ok;
}

// --- Fetching

struct FetchResult {
    std::string data;
    bool transferOK = false;
    // HTTP status; stays 0 for file reads and when no response arrived.
    unsigned status = 0;
    // Set when the size limit stopped the reading; data then holds only a part.
    bool tooLarge = false;
};

// The fetch on its own thread: every read is cancelled once the total time
// is over, so a server that trickles its answer cannot hold it longer.
void fetchOnThisThread(const std::string& url, FetchResult& result, GCancellable* cancellable)
{
    // These session timeouts limit single waits and idle connections, not the whole transfer. The
    // overall limit comes from the caller through the cancellable.
    SoupSession* session = soup_session_new_with_options("timeout", guint(XMLSearchPluginParser::kFetchTimeout),
                                                         "idle-timeout", guint(XMLSearchPluginParser::kFetchTimeout),
                                                         nullptr);
    // Null when the address cannot be parsed; transferOK then stays false.
    SoupMessage* message = soup_message_new("GET", url.c_str());
    if (message) {
        GError* error = nullptr;
        GInputStream* stream = soup_session_send(session, message, cancellable, &error);
        if (stream) {
            result.status = soup_message_get_status(message);
            char buffer[16384];
            // True from the moment a response arrives, even a 404; the status is judged by the
            // caller. Only a failing read, cancellation included, takes it back.
            result.transferOK = true;
            for (;;) {
                gssize n = g_input_stream_read(stream, buffer, sizeof buffer, cancellable, &error);
                if (n < 0) {
                    result.transferOK = false;
                    break;
                }
                if (n == 0)
                    break;
                // Checked before appending, so data never grows past the limit, while a body of
                // exactly the limit is accepted.
                if (result.data.size() + size_t(n) > XMLSearchPluginParser::kMaximumPluginSize) {
                    result.tooLarge = true;
                    break;
                }
                result.data.append(buffer, size_t(n));
            }
            g_input_stream_close(stream, nullptr, nullptr);
            g_object_unref(stream);
        }
        g_clear_error(&error);
        g_object_unref(message);
    }
    soup_session_abort(session);
    g_object_unref(session);
}

// What the waiting caller and the fetching thread share; the thread may
// outlive the wait when the time is over.
struct SharedFetch {
    // Guards done and result. The cancellable needs no lock, since GCancellable may be used from
    // several threads.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    FetchResult result;
    // The one reference held here is released with the last shared_ptr, so neither side can be
    // left with a dead cancellable.
    GCancellable* cancellable = g_cancellable_new();
    ~SharedFetch() { g_object_unref(cancellable); }
};

} // namespace

bool XMLSearchPluginParser::canParsePluginMIMEType(const std::string& mimeType)
{
    // The match is exact: other letter case or an added charset parameter is not found.
    return registry().count(mimeType) > 0;
}

std::unique_ptr<XMLSearchPluginParser> XMLSearchPluginParser::searchPluginParserWithMIMEType(const std::string& mimeType)
{
    auto it = registry().find(mimeType);
    return it == registry().end() ? nullptr : it->second();
}

Error XMLSearchPluginParser::parsingErrorWithCode(long code)
{
    // Any code outside the three known ones gets the text of the unknown error, while the Error
    // still carries the code as given.
    const char* key = code == kXMLSearchPluginParserUnsupportedSearchURLError ? "XMLSearchPluginParserUnsupportedSearchURL"
                      : code == kXMLSearchPluginParserPluginNotFoundError   ? "XMLSearchPluginParserPluginNotFound"
                      : code == kXMLSearchPluginParserInvalidPluginFormatError ? "XMLSearchPluginParserInvalidPluginFormat"
                                                                               : "XMLSearchPluginParserUnknownError";
    std::string text = localizedString(key);
    return Error(kXMLSearchPluginParserErrorDomain, code, text, Value::dictionary({{"NSLocalizedDescription", text}}));
}

bool XMLSearchPluginParser::browserSupportsSearchQueryURLWithMIMEType(const std::string& mimeType)
{
    return mimeType == "text/html";
}

bool XMLSearchPluginParser::browserSupportsSearchQueryURLWithRequestMethod(const std::string& method)
{
    return lowercase(method) == "get";
}

bool XMLSearchPluginParser::parseSearchPluginAtURL(const std::string& url, Error* error, bool allowFileURL)
{
    if (url.empty())
        return fail(error, parsingErrorWithCode(kXMLSearchPluginParserPluginNotFoundError));
    // Null for an address without a scheme; the empty string then matches no branch below and ends
    // as plugin not found.
    gchar* rawScheme = g_uri_parse_scheme(url.c_str());
    std::string scheme = lowercase(rawScheme ? rawScheme : "");
    g_free(rawScheme);

    FetchResult result;
    if (scheme == "file") {
        if (!allowFileURL)
            return fail(error, parsingErrorWithCode(kXMLSearchPluginParserPluginNotFoundError));
        // Null for a malformed file address. Like a file that cannot be opened, this leaves
        // transferOK false and is reported as plugin not found.
        gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
        if (path) {
            GFile* file = g_file_new_for_path(path);
            GFileInputStream* in = g_file_read(file, nullptr, nullptr);
            if (in) {
                char buffer[16384];
                result.transferOK = true;
                for (;;) {
                    gssize n = g_input_stream_read(G_INPUT_STREAM(in), buffer, sizeof buffer, nullptr, nullptr);
                    if (n <= 0) {
                        // Zero is the regular end of the file, a negative count a read error.
                        result.transferOK = n == 0;
                        break;
                    }
                    if (result.data.size() + size_t(n) > kMaximumPluginSize) {
                        result.tooLarge = true;
                        break;
                    }
                    result.data.append(buffer, size_t(n));
                }
                g_object_unref(in);
            }
            g_object_unref(file);
            g_free(path);
        }
    } else if (scheme == "http" || scheme == "https") {
        // The transfer runs on a thread of its own. The caller waits for it,
        // blocking, without running the main loop (nothing may re-enter the
        // caller meanwhile), and at most kFetchTimeout in all: then the transfer
        // is cancelled and counts as failed. The thread is joined either way
        // (a cancelled transfer returns at once), so none outlives the fetch.
        auto shared = std::make_shared<SharedFetch>();
        // The address and the shared state are captured by copy, so the thread depends on no local
        // variable of the caller. It fetches into its own result and takes the mutex only to hand
        // that over, which keeps the caller's timed wait from blocking on the transfer.
        std::thread transfer([url, shared] {
            FetchResult fetched;
            fetchOnThisThread(url, fetched, shared->cancellable);
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->result = std::move(fetched);
            shared->done = true;
            shared->finished.notify_all();
        });
        {
            // This block must end before the join: the thread needs the mutex to store its result,
            // and joining with the lock held would deadlock.
            std::unique_lock<std::mutex> lock(shared->mutex);
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(long(kFetchTimeout * 1000));
            // The predicate covers both a wakeup without cause and a transfer that finished before
            // the wait began. On a timeout, result keeps its defaults, so transferOK is false and
            // the call ends as plugin not found.
            if (shared->finished.wait_until(lock, deadline, [&] { return shared->done; }))
                result = shared->result;
            else
                g_cancellable_cancel(shared->cancellable);
        }
        transfer.join();
    } else {
        return fail(error, parsingErrorWithCode(kXMLSearchPluginParserPluginNotFoundError));
    }

    // Comes before the transferOK test because an oversized body leaves transferOK true; it is
    // reported as a bad format, not as a missing plugin.
    if (result.tooLarge)
        return fail(error, parsingErrorWithCode(kXMLSearchPluginParserInvalidPluginFormatError));
    // Status 0 lets file reads through; over HTTP only 200 counts, so even a 204 is refused.
    if (!result.transferOK || result.data.empty() || (result.status != 0 && result.status != 200))
        return fail(error, parsingErrorWithCode(kXMLSearchPluginParserPluginNotFoundError));
    return parseSearchPluginData(result.data, error);
}

bool XMLSearchPluginParser::parseSearchPluginData(const std::string& data, Error* error)
{
    // The size test also covers callers that bring their own bytes, and it runs first so that
    // oversized data never reaches the parser.
    if (data.size() > kMaximumPluginSize || !runXMLParse(this, data))
        return fail(error, parsingErrorWithCode(kXMLSearchPluginParserInvalidPluginFormatError));
    // A description without a usable Url leaves address and method empty and is a format error.
    // One whose method is "post" gets past this test and fails the next with the unsupported
    // address error.
    if (mSearchEngineName.empty() || mSearchEngineURL.empty() || mSearchEngineURLRequestMethod.empty())
        return fail(error, parsingErrorWithCode(kXMLSearchPluginParserInvalidPluginFormatError));
    if (!browserSupportsSearchQueryURLWithRequestMethod(mSearchEngineURLRequestMethod))
        return fail(error, parsingErrorWithCode(kXMLSearchPluginParserUnsupportedSearchURLError));
    return true;
}

void XMLSearchPluginParser::elementStarted(const std::string& localName,
                                           const std::map<std::string, std::string>& attributes)
{
    if (mElementsToParseAttributesFor.count(localName))
        foundAttributes(attributes, localName);
    // Follows the element started last, so the text of an element not listed, such as Description,
    // is dropped in charactersFound.
    mShouldParseContentsOfCurrentElement = mElementsToParseContentsFor.count(localName) > 0;
}

void XMLSearchPluginParser::elementEnded(const std::string& localName)
{
    if (mShouldParseContentsOfCurrentElement) {
        // An element without text, such as an empty ShortName, reports an empty string, and an
        // empty name later makes parseSearchPluginData fail.
        foundContents(mCurrentElementBuffer ? *mCurrentElementBuffer : std::string(), localName);
        mCurrentElementBuffer.reset();
    }
    endedElement(localName);
}

void XMLSearchPluginParser::charactersFound(const char* chars, std::size_t length)
{
    if (!mShouldParseContentsOfCurrentElement)
        return;
    if (!mCurrentElementBuffer) {
        mCurrentElementBuffer = std::make_unique<std::string>();
        mCurrentElementBuffer->reserve(25);
    }
    // libxml2 may deliver one text in several pieces, for instance around an entity: "A&amp;B" can
    // come as "A", "&" and "B". Appending joins them, and elementEnded hands over the whole.
    mCurrentElementBuffer->append(chars, length);
}

// ---- OpenSearch

OpenSearchParser::OpenSearchParser()
{
    // Names are compared by case and without their namespace prefix. An element must be listed
    // here to reach foundContents, or in the next set to reach foundAttributes.
    mElementsToParseContentsFor = {"ShortName"};
    mElementsToParseAttributesFor = {"Url", "Param"};
}

void OpenSearchParser::foundContents(const std::string& contents, const std::string& element)
{
    if (element == "ShortName")
        mSearchEngineName = contents;
}

void OpenSearchParser::foundAttributes(const std::map<std::string, std::string>& attributes, const std::string& element)
{
    // Null means the attribute is missing, as opposed to present but empty. The pointer leads into
    // the caller's map and is valid only while that map lives.
    auto attr = [&](const char* name) -> const std::string* {
        auto it = attributes.find(name);
        return it == attributes.end() ? nullptr : &it->second;
    };
    if (element == "Url") {
        const std::string* method = attr("method");
        // A missing or empty method counts as GET.
        std::string requestMethod = method && !method->empty() ? *method : "GET";
        const std::string* type = attr("type");
        const std::string* urlTemplate = attr("template");
        if (type && browserSupportsSearchQueryURLWithMIMEType(*type) && urlTemplate) {
            // Address and method are set together, so they belong to the same Url. A later usable
            // Url replaces both, along with any parameters already joined to the address.
            mSearchEngineURL = insertValuesForParametersInURLTemplate(*urlTemplate);
            mSearchEngineURLRequestMethod = requestMethod;
        }
    } else if (element == "Param") {
        // Every parameter once there is an engine address joins it, wherever it
        // stands; one before the first usable Url has nothing to join.
        if (mSearchEngineURL.empty())
            return;
        const std::string* name = attr("name");
        const std::string* value = attr("value");
        std::string url = mSearchEngineURL;
        // The first parameter of an address without a query starts one. With "/s?q=%s", a Param
        // named hl with the value "{language}" gives "/s?q=%s&hl={language}", which the call below
        // turns into "/s?q=%s&hl=*".
        url += url.find('?') == std::string::npos ? "?" : "&";
        url += (name ? *name : "") + "=" + (value ? *value : "");
        mSearchEngineURL = insertValuesForParametersInURLTemplate(url);
    }
}

std::string OpenSearchParser::insertValuesForParametersInURLTemplate(const std::string& urlTemplate)
{
    // Placeholders are looked up in the unchanged template and replaced in this copy, so
    // replacements of another length do not shift pos. Example:
    // "/s?q={searchTerms}&n={count?}&p={startPage}" becomes "/s?q=%s&n=&p=1".
    std::string url = urlTemplate;
    size_t pos = 0;
    while ((pos = urlTemplate.find('{', pos)) != std::string::npos) {
        size_t end = urlTemplate.find('}', pos + 1);
        if (end == std::string::npos)
            break;
        std::string parameter = urlTemplate.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        // Empty braces and names of a single character stay in the address as they are.
        if (parameter.size() < 2)
            continue;
        // A trailing question mark marks an optional parameter. Search terms and encodings are
        // filled in either way, but "{count}" becomes 20 while "{count?}" is removed. A name not
        // listed below is replaced by nothing.
        bool optional = parameter.back() == '?';
        std::string name = optional ? parameter.substr(0, parameter.size() - 1) : parameter;
        std::string value;
        if (name == "searchTerms")
            value = "%s";
        else if (name == "inputEncoding" || name == "outputEncoding")
            value = "UTF-8";
        else if (!optional && (name == "startIndex" || name == "startPage"))
            value = "1";
        else if (!optional && name == "count")
            value = "20";
        else if (!optional && name == "language")
            value = "*";
        std::string placeholder = "{" + name + (optional ? "?}" : "}");
        // Replaces every occurrence at once; a repeat met later in the template then finds nothing
        // left. Stepping over the inserted value keeps it from being searched again, and with an
        // empty value the loop still ends because the address gets shorter each time.
        for (size_t at = 0; (at = url.find(placeholder, at)) != std::string::npos; at += value.size())
            url.replace(at, placeholder.size(), value);
    }
    return url;
}

} // namespace orvane
