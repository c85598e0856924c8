/*
 * Follows a captured page from MHTML text to an archive value, then to property list bytes, which
 * prepare checks and maps to private addresses under a prefix made from the caller's identifier.
 * applyReplayResult then puts rewritten documents into the prepared archive. The limit and replay
 * tests skip the MHTML step and build archive values with the helpers below, so that a row can
 * break one chosen rule.
 */
#include "web/capture/QVWebArchive.h"

#include "platform/PropertyList.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace QVWebArchiveKeys;

namespace {

// Five parts, main document first. Its address ends in a fragment that the archive must drop, the
// frame is in Latin-1, the fourth part has a data: address and the fifth repeats the image, so
// only two of the four later parts are kept.
const char* kPage =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/related; type=\"text/html\"; boundary=\"----=_NextPart_000_1\"\r\n"
    "\r\n"
    "------=_NextPart_000_1\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "Content-Location: http://127.0.0.1:8080/page.html#top\r\n"
    "\r\n"
    "<img src=3D\"a.png\"><iframe src=3D\"frame.html\"></iframe>\r\n"
    "------=_NextPart_000_1\r\n"
    "Content-Type: image/png\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Location: http://127.0.0.1:8080/a.png\r\n"
    "\r\n"
    "iVBORw0KGgo=\r\n"
    "------=_NextPart_000_1\r\n"
    "Content-Type: text/html; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "Content-Location: http://127.0.0.1:8080/frame.html\r\n"
    "\r\n"
    "Fen=EAtre\r\n"
    "------=_NextPart_000_1\r\n"
    "Content-Type: image/png\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Location: data:image/png;base64,AAAA\r\n"
    "\r\n"
    "AAAA\r\n"
    "------=_NextPart_000_1\r\n"
    "Content-Type: image/png\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Location: http://127.0.0.1:8080/a.png\r\n"
    "\r\n"
    "iVBORw0KGgo=\r\n"
    "------=_NextPart_000_1--\r\n";

Data bytes(const std::string& s) { return Data(s.begin(), s.end()); }

Value resource(const std::string& url, const std::string& mime = "text/html", const std::string& data = "<p>x</p>",
               std::optional<std::string> encoding = std::nullopt)
{
    Dictionary r{{kURL, url}, {kData, bytes(data)}, {kMIMEType, mime}};
    if (encoding)
        r[kTextEncodingName] = *encoding;
    return Value(std::move(r));
}

// A value that cannot be serialized gives empty data. prepare has a separate message for that, so
// a badly built case does not pass for the general refusal.
Data archiveBytes(const Value& archive)
{
    auto binary = PropertyList::toBinary(archive);
    return binary ? bytes(*binary) : Data();
}

// Empty lists leave their keys out, so the accepted cases also show that both keys are optional.
// An entry of subframes is itself a whole archive.
Value archiveWith(Value main, Array subresources = {}, Array subframes = {})
{
    Dictionary a{{kMainResource, std::move(main)}};
    if (!subresources.empty())
        a[kSubresources] = std::move(subresources);
    if (!subframes.empty())
        a[kSubframeArchives] = std::move(subframes);
    return Value(std::move(a));
}

std::string prepareError(const Value& archive)
{
    Error error;
    auto prepared = QVSavedArchive::prepare(archiveBytes(archive), "UUID", &error);
    return prepared ? std::string("ok") : error.message;
}

// Malformed archives and exceeded limits share this text. A row expecting it proves a refusal but
// not its cause, so a new row should break one rule only.
const std::string kInvalid = "The saved archive is invalid or exceeds the viewer's limits.";

} // namespace

TEST(QVWebArchive, MakesAnArchiveOfACapturedPageThatTheViewerPrepares)
{
    Error error;
    auto archive = QVWebArchive::archiveFromMHTML(kPage, &error);
    ASSERT_TRUE(archive) << error.message;
    const Value& main = archive->get(kMainResource);
    EXPECT_EQ(main.get(kURL).asString(), "http://127.0.0.1:8080/page.html");
    EXPECT_EQ(main.get(kTextEncodingName).asString(), "utf-8");
    // The image is kept once; the data: part cannot be served again and is left out.
    ASSERT_EQ(archive->get(kSubresources).asArray().size(), 2u);
    EXPECT_EQ(archive->get(kSubresources).asArray()[1].get(kURL).asString(), "http://127.0.0.1:8080/frame.html");

    auto data = QVWebArchive::serialize(*archive, &error);
    ASSERT_TRUE(data);
    auto prepared = QVSavedArchive::prepare(*data, "ABCD-EF", &error);
    ASSERT_TRUE(prepared) << error.message;
    EXPECT_EQ(prepared->originalURL, "http://127.0.0.1:8080/page.html");
    // The identifier is lowered in the prefix: ABCD-EF becomes abcd-ef.
    EXPECT_EQ(prepared->prefix, "x-orvane-saved://abcd-ef/");
    // Numbered in the literal order of the web addresses.
    EXPECT_EQ(prepared->mapping["http://127.0.0.1:8080/a.png"], "x-orvane-saved://abcd-ef/0");
    EXPECT_EQ(prepared->mapping["http://127.0.0.1:8080/frame.html"], "x-orvane-saved://abcd-ef/1");
    // page.html sorts after a.png and frame.html, so the main document gets number 2 although it
    // comes first in the capture. Find it through documentURL, not by a fixed number.
    EXPECT_EQ(prepared->documentURL, "x-orvane-saved://abcd-ef/2");
    EXPECT_EQ(prepared->originalLinks["x-orvane-saved://abcd-ef/2"], "http://127.0.0.1:8080/page.html");
    // The page and its frame count as documents; the image is served but not listed. The frame is
    // entry 0 because its address sorts first.
    ASSERT_EQ(prepared->documents.size(), 2u);
    EXPECT_EQ(prepared->documents[0].get("text").asString(), "Fen\xc3\xaatre"); // decoded from Latin-1
    EXPECT_EQ(prepared->served.at("x-orvane-saved://abcd-ef/0").mime, "image/png");
    EXPECT_EQ(prepared->served.at("x-orvane-saved://abcd-ef/0").encoding, "UTF-8");
}

TEST(QVWebArchive, TheWriterRefusesPagesItCannotKeep)
{
    Error error;
    std::string fileMain = std::string(kPage);
    // 35 is the length of the whole address with its #top, so nothing of it stays behind. The text
    // still parses as MHTML; the refusal comes from the archive writer, as the error domain shows.
    fileMain.replace(fileMain.find("http://127.0.0.1:8080/page.html#top"), 35, "file:///tmp/page.html");
    EXPECT_FALSE(QVWebArchive::archiveFromMHTML(fileMain, &error));
    EXPECT_EQ(error.domain, QVWebArchive::kErrorDomain);
    // The first 300 bytes end inside the body of the main part, before any closing boundary. The
    // error keeps the domain of the MHTML reader.
    std::string truncated = std::string(kPage).substr(0, 300);
    EXPECT_FALSE(QVWebArchive::archiveFromMHTML(truncated, &error));
    EXPECT_EQ(error.domain, MHTMLReader::kErrorDomain);
}

TEST(QVWebArchive, TheWalkKeepsItsLimits)
{
    // Builds from the inside out: the leaf comes first and each turn wraps the archive so far in a
    // new outer one. nested(16) thus holds 17 archives, the outermost plus 16 levels of frames.
    auto nested = [](int depth) {
        Value archive = archiveWith(resource("http://a.test/leaf"));
        for (int i = depth - 1; i >= 0; --i)
            archive = archiveWith(resource("http://a.test/" + std::to_string(i)), {}, {archive});
        return archive;
    };
    // These frames are siblings one level deep, so 257 of them break the limit on number and not
    // the one on depth.
    auto frames = [](int n) {
        Array list;
        for (int i = 0; i < n; ++i)
            list.push_back(archiveWith(resource("http://a.test/f" + std::to_string(i))));
        return archiveWith(resource("http://a.test/"), {}, list);
    };
    auto subresources = [](int n, const char* host = "a.test") {
        Array list;
        for (int i = 0; i < n; ++i)
            list.push_back(resource(std::string("http://") + host + "/r" + std::to_string(i), "image/png", "x"));
        return list;
    };
    // The main document counts towards the number of addresses: 4095 subresources make 4096 and
    // pass. The row over two archives has 1 + 2048 + 1 + 2047 = 4097 and fails though neither list
    // is too long by itself, so the count runs over the whole tree.
    struct Case {
        const char* name;
        Value archive;
        std::string result;
    } cases[] = {
        {"16 levels of frames", nested(16), "ok"},
        {"17 levels of frames", nested(17), kInvalid},
        {"256 frames", frames(256), "ok"},
        {"257 frames", frames(257), kInvalid},
        {"4095 subresources", archiveWith(resource("http://a.test/"), subresources(4095)), "ok"},
        {"4097 subresources", archiveWith(resource("http://a.test/"), subresources(4097)), kInvalid},
        {"4097 distinct addresses over two archives",
         archiveWith(resource("http://a.test/"), subresources(2048), {archiveWith(resource("http://b.test/"), subresources(2047, "b.test"))}),
         kInvalid},
        {"the same record twice", archiveWith(resource("http://a.test/"), {resource("http://a.test/#x")}), "ok"},
        {"two records under one address", archiveWith(resource("http://a.test/"), {resource("http://a.test/", "text/html", "other")}),
         kInvalid},
        {"a text/plain document", archiveWith(resource("http://a.test/", "text/plain")),
         "This saved document format is not supported by the archive viewer."},
        {"a file address", archiveWith(resource("file:///etc/passwd")), kInvalid},
        {"an address with a user", archiveWith(resource("http://me@a.test/")), kInvalid},
        {"an address too long", archiveWith(resource("http://a.test/" + std::string(33000, 'a'))), kInvalid},
        {"subresources not an array", Value::dictionary({{kMainResource, resource("http://a.test/")}, {kSubresources, "x"}}), kInvalid},
        {"a resource without data", archiveWith(Value::dictionary({{kURL, "http://a.test/"}, {kMIMEType, "text/html"}})), kInvalid},
        {"an encoding that is no string", archiveWith(Value::dictionary({{kURL, "http://a.test/"}, {kMIMEType, "text/html"},
                                                                          {kData, bytes("x")}, {kTextEncodingName, 5}})),
         kInvalid},
        {"a style sheet in an unknown encoding", archiveWith(resource("http://a.test/"), {resource("http://a.test/s.css", "text/css", "a{}", "x-nonesuch")}),
         "A saved text resource has an unsupported or corrupt encoding."},
        {"an image in an unknown encoding", archiveWith(resource("http://a.test/"), {resource("http://a.test/i.png", "image/png", "\xff", "x-nonesuch")}),
         "ok"},
        {"a document that is not UTF-8", archiveWith(resource("http://a.test/", "text/html", "\xff\xfe")),
         "A saved text resource has an unsupported or corrupt encoding."},
        {"a root that is no dictionary", Value::array({resource("http://a.test/")}), kInvalid},
    };
    // Addresses are compared without their fragment: a second record for one address passes if its
    // content is equal and fails if it differs. Text types must decode, as UTF-8 when no encoding
    // is named, while an image passes with an unknown encoding.
    for (const auto& c : cases)
        EXPECT_EQ(prepareError(c.archive), c.result) << c.name;

    Error error;
    EXPECT_FALSE(QVSavedArchive::prepare(Data(), "", &error));
    EXPECT_EQ(error.message, "The saved archive is empty.");
    EXPECT_EQ(error.domain, "OrvaneSavedPage");
    EXPECT_EQ(error.code, 1);
    EXPECT_FALSE(QVSavedArchive::prepare(bytes("not a property list"), "", &error));
    EXPECT_EQ(error.message, kInvalid);
}

TEST(QVWebArchive, AppliesTheReplayAnswer)
{
    // applyReplayResult changes the object it is called on, so each row gets a freshly prepared
    // one.
    auto make = [] {
        Error error;
        auto prepared = QVSavedArchive::prepare(archiveBytes(archiveWith(resource("http://a.test/"), {resource("http://a.test/i.png", "image/png")})),
                                                "P", &error);
        EXPECT_TRUE(prepared) << error.message;
        return *prepared;
    };
    // The document's address sorts before that of i.png, so the document is number 0 and the image
    // number 1.
    const std::string doc = "x-orvane-saved://p/0";
    // An answer needs a documents dictionary and a missing array. It must hold text for the
    // prepared document, and an added inline key must begin with this archive's own prefix:
    // p/inline-1 is taken, q/inline-1 refused. Key p/1 names the image, which is no document, so
    // its text is ignored without an error.
    struct Case {
        const char* name;
        Value result;
        std::string outcome;
    } cases[] = {
        {"no dictionary", Value("x"), "The saved documents could not be prepared."},
        {"documents missing", Value::dictionary({{"missing", Array()}}), "The saved-page parser returned an invalid result."},
        {"missing not an array", Value::dictionary({{"documents", Value::dictionary({{doc, "a"}})}, {"missing", 1}}),
         "The saved-page parser returned an invalid result."},
        {"a document without text", Value::dictionary({{"documents", Value::dictionary({{"x-orvane-saved://p/inline-1", "a"}})}, {"missing", Array()}}),
         "A saved document could not be prepared."},
        {"an added key without the inline prefix",
         Value::dictionary({{"documents", Value::dictionary({{doc, "a"}, {"x-orvane-saved://q/inline-1", "b"}})}, {"missing", Array()}}),
         "An inline saved document could not be prepared."},
        {"a good answer",
         Value::dictionary({{"documents", Value::dictionary({{doc, "<p>new</p>"}, {"x-orvane-saved://p/inline-1", "<b>f</b>"},
                                                              {"x-orvane-saved://p/1", "ignored"}})},
                            {"missing", Value::array({"http://elsewhere/x.js"})}}),
         "ok"},
    };
    for (const auto& c : cases) {
        QVSavedArchive prepared = make();
        Error error;
        bool ok = prepared.applyReplayResult(c.result, &error);
        EXPECT_EQ(ok ? std::string("ok") : error.message, c.outcome) << c.name;
        if (ok) {
            EXPECT_EQ(std::string(prepared.served.at(doc).data.begin(), prepared.served.at(doc).data.end()), "<p>new</p>");
            EXPECT_EQ(prepared.served.at("x-orvane-saved://p/inline-1").mime, "text/html");
            EXPECT_EQ(prepared.served.at("x-orvane-saved://p/1").mime, "image/png"); // another resource is not replaced
            EXPECT_EQ(prepared.missingResourceURLs.size(), 1u);
        }
    }
}
