/*
 * Converts captured pages into web archives and prepares saved archives for viewing. On the way
 * out, MHTML parts become a property-list dictionary, which serialize turns into bytes. On the way
 * in, prepare parses the bytes, gathers the resources of all nested frames into one map, and gives
 * each a local address. applyReplayResult must follow prepare, since it replaces the prepared
 * documents with the texts handed back for them. Both directions identify resources through
 * resourceKey, so the same address rules hold for writing and reading.
 */
#include "web/capture/QVWebArchive.h"

#include "platform/PropertyList.h"
#include "platform/Utf16.h"
#include "toolkit/StringExtras.h"
#include "web/core/QVURL.h"

#include <glib.h>

#include <set>

namespace orvane {

using namespace QVWebArchiveKeys;
using Limits = QVWebArchiveLimits;

namespace {

bool archiveFail(Error* error, const std::string& message)
{
    return fail(error, Error(QVWebArchive::kErrorDomain, 1, message));
}

// Whether `bytes` decode in the character set `name` (an IANA name GLib's iconv
// knows); the decoded UTF-8 text.
std::optional<std::string> decodeText(const Data& bytes, const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        c = char(g_ascii_toupper(c));
    // UTF-8 input is only validated, not converted. g_utf8_validate_len also rejects text
    // containing a zero byte.
    if (upper == "UTF-8" || upper == "UTF8") {
        const char* text = reinterpret_cast<const char*>(bytes.data());
        if (!g_utf8_validate_len(text, bytes.size(), nullptr))
            return std::nullopt;
        return std::string(text, bytes.size());
    }
    // Opened only to learn whether the character set is known; the actual conversion opens its
    // own, so this one is closed at once.
    GIConv probe = g_iconv_open("UTF-8", name.c_str());
    if (probe == GIConv(-1))
        return std::nullopt;
    g_iconv_close(probe);
    gsize written = 0;
    GError* failure = nullptr;
    gchar* converted = g_convert(reinterpret_cast<const gchar*>(bytes.data()), gssize(bytes.size()), "UTF-8", name.c_str(),
                                 nullptr, &written, &failure);
    if (!converted) {
        g_clear_error(&failure);
        return std::nullopt;
    }
    // The written length is passed because the converted text may contain zero bytes. The GLib
    // buffer is copied first and then freed here.
    std::string result(converted, written);
    g_free(converted);
    return result;
}

} // namespace

// Gives the form under which a resource is stored and looked up, or nothing when the address
// cannot be archived. Only http and https addresses with a host and without credentials qualify.
// The fragment is cut off, so "page#a" and "page#b" on one host share a key.
std::optional<std::string> QVWebArchive::resourceKey(const Value& address)
{
    if (!address.isString())
        return std::nullopt;
    const std::string& text = address.asString();
    // The byte test is a cheap first bound before the full count. A UTF-16 unit needs at most
    // three bytes in UTF-8, so a factor of four turns away no valid text that the second test
    // would accept.
    if (text.size() > Limits::kMaxAddressLength * 4 || Utf16::utf16Length(text) > Limits::kMaxAddressLength)
        return std::nullopt;
    auto url = QVURL::parse(text);
    if (!url)
        return std::nullopt;
    std::string scheme = url->lowerScheme();
    if ((scheme != "http" && scheme != "https") || url->host().empty() || url->hasCredentials())
        return std::nullopt;
    std::string key = url->absoluteString();
    if (auto hash = key.find('#'); hash != std::string::npos)
        key.erase(hash);
    return key;
}

bool QVWebArchive::isTextMIMEType(const std::string& mime)
{
    return mime == "text/html" || mime == "application/xhtml+xml" || mime == "text/css" || mime == "image/svg+xml";
}

bool QVWebArchive::isDocumentMIMEType(const std::string& mime)
{
    return mime == "text/html" || mime == "application/xhtml+xml";
}

std::optional<Value> QVWebArchive::archiveFromMHTML(std::string_view mhtml, Error* error)
{
    auto parts = MHTMLReader::parse(mhtml, error);
    if (!parts)
        return std::nullopt;
    return archiveFromParts(*parts, error);
}

// Takes the first part as the main resource and the rest as subresources, in their given order.
// The main part must have an archivable address, while another part without one is just left out.
std::optional<Value> QVWebArchive::archiveFromParts(const std::vector<MHTMLPart>& parts, Error* error)
{
    if (parts.empty()) {
        archiveFail(error, "The page has no content to archive.");
        return std::nullopt;
    }
    auto resource = [](const MHTMLPart& part, const std::string& key) {
        Dictionary r;
        r[kURL] = key;
        r[kData] = part.body;
        r[kMIMEType] = part.mimeType;
        if (!part.charset.empty())
            r[kTextEncodingName] = part.charset;
        return Value(std::move(r));
    };
    const MHTMLPart& main = parts.front();
    auto mainKey = resourceKey(Value(main.location));
    if (!mainKey) {
        archiveFail(error, "The page's address cannot be archived.");
        return std::nullopt;
    }
    std::size_t total = main.body.size();
    // Seeded with the main address so that a later part with the same address is not stored again
    // as a subresource.
    std::set<std::string> seen{*mainKey};
    Array subresources;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto key = resourceKey(Value(parts[i].location));
        // The insert comes last so that a part without a usable address or type does not reserve
        // its key; a later complete part can still be kept.
        if (!key || parts[i].mimeType.empty() || !seen.insert(*key).second)
            continue; // kept once; local (data:, blob:, about:) parts cannot be served again
        // `seen` already contains the main address and the current one here. Comparing with the
        // remaining room, rather than adding first, keeps the sum from overflowing.
        if (subresources.size() >= Limits::kMaxSubresources || seen.size() > Limits::kMaxAddresses ||
            parts[i].body.size() > Limits::kMaxArchiveBytes - total) {
            archiveFail(error, "The page is too large to archive.");
            return std::nullopt;
        }
        total += parts[i].body.size();
        subresources.push_back(resource(parts[i], *key));
    }
    // The loop tests only subresources as they are added, so a main document that is over the
    // limit by itself is caught here.
    if (total > Limits::kMaxArchiveBytes) {
        archiveFail(error, "The page is too large to archive.");
        return std::nullopt;
    }
    Dictionary archive;
    archive[kMainResource] = resource(main, *mainKey);
    // The key is left out when there are no subresources; collectArchiveResources accepts its
    // absence.
    if (!subresources.empty())
        archive[kSubresources] = std::move(subresources);
    return Value(std::move(archive));
}

std::optional<Data> QVWebArchive::serialize(const Value& archive, Error* error)
{
    auto binary = PropertyList::toBinary(archive, error);
    if (!binary)
        return std::nullopt;
    // The encoded form adds keys and structure to the bodies, so its size is checked separately.
    // prepare applies the same limit to its input, so an archive written here is not turned away
    // for its length.
    if (binary->size() > Limits::kMaxArchiveBytes) {
        archiveFail(error, "The page is too large to archive.");
        return std::nullopt;
    }
    return Data(binary->begin(), binary->end());
}

// Adds the main resource, subresources and, recursively, subframe archives to one shared map.
// `totalBytes` also runs across all frames, so the limits hold for the archive as a whole and not
// for each frame. After false the map may be partly filled and must be discarded.
bool QVWebArchive::collectArchiveResources(const Value& archive, int depth, std::map<std::string, QVArchiveResource>& resources,
                                           std::size_t& totalBytes)
{
    if (depth > Limits::kMaxDepth || !archive.isDictionary())
        return false;
    const Value& main = archive.get(kMainResource);
    const Value& subresources = archive.get(kSubresources);
    const Value& subframes = archive.get(kSubframeArchives);
    if (!main.isDictionary() || (!subresources.isNull() && !subresources.isArray()) || (!subframes.isNull() && !subframes.isArray()))
        return false;
    if (subresources.asArray().size() > Limits::kMaxSubresources || subframes.asArray().size() > Limits::kMaxSubframes)
        return false;
    auto add = [&](const Value& resource) {
        if (!resource.isDictionary())
            return false;
        auto key = resourceKey(resource.get(kURL));
        const Value& data = resource.get(kData);
        const Value& mime = resource.get(kMIMEType);
        const Value& encoding = resource.get(kTextEncodingName);
        if (!key || !data.isData() || !mime.isString() || mime.asString().empty() || (!encoding.isNull() && !encoding.isString()))
            return false;
        // The subtraction cannot wrap as long as the caller starts at zero, because each addition
        // is checked first. The bytes of repeated resources count every time.
        if (data.asData().size() > Limits::kMaxArchiveBytes - totalBytes)
            return false;
        if (resources.size() >= Limits::kMaxAddresses)
            return false;
        totalBytes += data.asData().size();
        auto existing = resources.find(*key);
        QVArchiveResource record{data.asData(), asciiLower(mime.asString()), encoding.isString() ? encoding.asString() : "UTF-8"};
        // Frames may share a resource, so a repeated address is accepted if data, type and
        // encoding agree. Differing copies make the archive invalid, since one address can serve
        // only one of them.
        if (existing != resources.end())
            return existing->second == record;
        resources.emplace(*key, std::move(record));
        return true;
    };
    if (!add(main))
        return false;
    for (const Value& resource : subresources.asArray())
        if (!add(resource))
            return false;
    for (const Value& frame : subframes.asArray())
        if (!collectArchiveResources(frame, depth + 1, resources, totalBytes))
            return false;
    return true;
}

Error QVSavedArchive::error(const std::string& description)
{
    return Error(kErrorDomain, 1, description);
}

std::optional<QVSavedArchive> QVSavedArchive::prepare(const std::optional<Data>& bytes, const std::string& uuid, Error* error)
{
    if (!bytes) {
        fail(error, QVSavedArchive::error("The saved archive is empty."));
        return std::nullopt;
    }
    return prepare(*bytes, uuid, error);
}

// Checks size, structure and main document type in turn, then builds the result. Any failure
// returns nothing, so a caller never sees a half-prepared archive.
std::optional<QVSavedArchive> QVSavedArchive::prepare(const Data& bytes, const std::string& uuid, Error* error)
{
    auto refuse = [&](const char* description) -> std::optional<QVSavedArchive> {
        fail(error, QVSavedArchive::error(description));
        return std::nullopt;
    };
    if (bytes.empty())
        return refuse("The saved archive is empty.");
    const char* invalid = "The saved archive is invalid or exceeds the viewer's limits.";
    if (bytes.size() > Limits::kMaxArchiveBytes)
        return refuse(invalid);
    auto archive = PropertyList::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!archive)
        return refuse(invalid);
    std::map<std::string, QVArchiveResource> resources;
    std::size_t total = 0;
    if (!QVWebArchive::collectArchiveResources(*archive, 0, resources, total))
        return refuse(invalid);
    // Computed again because the collected map does not record which entry is the main one. A type
    // such as an image is valid as a resource but is refused as the main document.
    auto mainKey = QVWebArchive::resourceKey(archive->get(kMainResource).get(kURL));
    auto main = mainKey ? resources.find(*mainKey) : resources.end();
    if (main == resources.end() || !QVWebArchive::isDocumentMIMEType(main->second.mime))
        return refuse("This saved document format is not supported by the archive viewer.");

    QVSavedArchive prepared;
    prepared.originalURL = *mainKey;
    std::string id = uuid;
    if (id.empty())
        id = StringUtils::stringWithUUID().value_or("");
    // All local addresses of this archive share this prefix. With the id "AB" they are the scheme
    // followed by "://ab/0", "://ab/1" and so on.
    prepared.prefix = std::string(kScheme) + "://" + asciiLower(id) + "/";
    std::size_t index = 0;
    // Each resource gets a number and is entered in both directions: web address to local address,
    // and back. Text resources are also decoded into `documents`.
    for (auto& [address, record] : resources) { // std::map: ascending literal order of the web addresses
        std::string local = prepared.prefix + std::to_string(index++);
        prepared.mapping[address] = local;
        prepared.originalLinks[local] = address;
        if (QVWebArchive::isTextMIMEType(record.mime)) {
            auto text = decodeText(record.data, record.encoding);
            // One undecodable text resource refuses the whole archive.
            if (!text)
                return refuse("A saved text resource has an unsupported or corrupt encoding.");
            prepared.documents.push_back(Value::dictionary({{"url", address}, {"localURL", local}, {"mime", record.mime}, {"text", *text}}));
        }
        // The record is moved, so this must stay after the decoding and type checks that read it.
        prepared.served.emplace(local, std::move(record));
    }
    prepared.documentURL = prepared.mapping[*mainKey];
    return prepared;
}

// Takes a dictionary of texts keyed by local address, plus a list of missing resources. Each entry
// of `documents` must have a text in it; further entries are allowed only as inline documents.
bool QVSavedArchive::applyReplayResult(const Value& result, Error* error)
{
    if (!result.isDictionary())
        return fail(error, QVSavedArchive::error("The saved documents could not be prepared."));
    const Value& docs = result.get("documents");
    const Value& missing = result.get("missing");
    // The first size test ensures the subtraction after it does not go below zero. With 3
    // documents, 3 to 4099 entries are accepted.
    if (!docs.isDictionary() || !missing.isArray() || docs.asDictionary().size() < documents.size() ||
        docs.asDictionary().size() - documents.size() > 4096)
        return fail(error, QVSavedArchive::error("The saved-page parser returned an invalid result."));
    std::set<std::string> given;
    for (const Value& document : documents) {
        const std::string& local = document.get("localURL").asString();
        given.insert(local);
        const Value& text = docs.get(local);
        if (!text.isString())
            return fail(error, QVSavedArchive::error("A saved document could not be prepared."));
        const std::string& t = text.asString();
        // Replaces the original bytes. The encoding becomes UTF-8 whatever the resource had
        // before, because prepare had already decoded the text.
        served[local] = QVArchiveResource{Data(t.begin(), t.end()), document.get("mime").asString(), "UTF-8"};
    }
    // Resources are numbered directly after the prefix, so a name starting with "inline-" cannot
    // coincide with one of theirs.
    const std::string inlinePrefix = prefix + "inline-";
    for (const auto& [key, value] : docs.asDictionary()) {
        if (given.count(key) || served.count(key))
            continue; // another resource's address is not replaced
        if (key.rfind(inlinePrefix, 0) != 0 || !value.isString())
            return fail(error, QVSavedArchive::error("An inline saved document could not be prepared."));
        const std::string& t = value.asString();
        served[key] = QVArchiveResource{Data(t.begin(), t.end()), "text/html", "UTF-8"};
    }
    missingResourceURLs = missing.asArray();
    return true;
}

} // namespace orvane
