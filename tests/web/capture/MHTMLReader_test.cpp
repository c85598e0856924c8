/*
 * Feeds fixed MHTML text to the parser and to its two transfer decoders and compares the parts or
 * error codes that come back. A captured page with four parts covers the ordinary case, and a
 * nested document with bare line feeds the lenient one. A table of broken or oversized inputs then
 * checks that each refusal carries the expected domain and code. The captured page is used again
 * there, once cut short and once measured against a tiny input limit.
 */
#include "web/capture/MHTMLReader.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::string str(const Data& d) { return std::string(d.begin(), d.end()); }

// A page as WebKit saves it: the document quoted-printable, an image and a style
// sheet in base64, and an iframe's document after them.
const char* kCapturedPage =
    "From: <Saved by WebKit>\r\n"
    "Subject: A =?utf-8?Q?caf=C3=A9?=\r\n"
    "Date: Thu, 17 Dec 2026 10:00:00 +0000\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/related;\r\n"
    "\ttype=\"text/html\";\r\n"
    "\tboundary=\"----=_NextPart_000_2A3B\"\r\n"
    "\r\n"
    "------=_NextPart_000_2A3B\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "Content-Location: http://127.0.0.1:8080/page.html\r\n"
    "\r\n"
    "<html><head><link rel=3D\"stylesheet\" href=3D\"style.css\"></head><body>Caf=C3=\r\n"
    "=A9 <img src=3D\"a.png\"><iframe src=3D\"frame.html\"></iframe></body></html>\r\n"
    "------=_NextPart_000_2A3B\r\n"
    "Content-Type: image/png\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Location: http://127.0.0.1:8080/a.png\r\n"
    "\r\n"
    "iVBORw0KGgo=\r\n"
    "------=_NextPart_000_2A3B\r\n"
    "Content-Type: text/css\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Location: http://127.0.0.1:8080/style.css\r\n"
    "\r\n"
    "Ym9keSB7IGNvbG9yOiByZWQgfQ==\r\n"
    "------=_NextPart_000_2A3B\r\n"
    "Content-Type: text/html; charset=\"iso-8859-1\"\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "Content-Location: http://127.0.0.1:8080/frame.html\r\n"
    "\r\n"
    "<p>Fen=EAtre</p>\r\n"
    "------=_NextPart_000_2A3B--\r\n";

} // namespace

TEST(MHTMLReader, ReadsACapturedPageWithItsImageStyleSheetAndFrame)
{
    Error error;
    auto parts = MHTMLReader::parse(kCapturedPage, &error);
    ASSERT_TRUE(parts) << error.message;
    ASSERT_EQ(parts->size(), 4u);
    EXPECT_EQ((*parts)[0].mimeType, "text/html");
    EXPECT_EQ((*parts)[0].charset, "utf-8");
    EXPECT_EQ((*parts)[0].location, "http://127.0.0.1:8080/page.html");
    // The soft line break in the source falls between the two bytes of one UTF-8 character (=C3=
    // at the line end, =A9 on the next line), so the decoder has to join the lines at byte level.
    // The line break before a delimiter belongs to the delimiter and is not part of the body.
    EXPECT_EQ(str((*parts)[0].body), "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body>Caf\xc3\xa9 <img src=\"a.png\">"
                                     "<iframe src=\"frame.html\"></iframe></body></html>");
    EXPECT_EQ((*parts)[1].mimeType, "image/png");
    // Twelve base64 characters with one pad give 4 * 3 - 1 = 8 bytes. None of them is zero, so a
    // plain literal can be compared.
    EXPECT_EQ(str((*parts)[1].body), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(str((*parts)[2].body), "body { color: red }");
    // The header has this value in quotes; they are not part of the charset.
    EXPECT_EQ((*parts)[3].charset, "iso-8859-1");
    // The body keeps the single byte EA and is not converted to UTF-8: a user of the part has to
    // apply the reported charset.
    EXPECT_EQ(str((*parts)[3].body), "<p>Fen\xeatre</p>");
}

TEST(MHTMLReader, FlattensNestedMultipartsAndAcceptsBareLineFeeds)
{
    std::string nested =
        "Content-Type: multipart/related; boundary=outer\n\n"
        "preamble\n"
        "--outer\n"
        "Content-Type: text/html\nContent-Location: http://a.test/\n\n<p>one</p>\n"
        "--outer\n"
        "Content-Type: multipart/alternative; boundary=\"inner\"\n\n"
        "--inner\n"
        "Content-Type: text/plain\nContent-ID: <x@y>\n\ntwo\n"
        "--inner--\n"
        "--outer--\n"
        "epilogue";
    auto parts = MHTMLReader::parse(nested);
    ASSERT_TRUE(parts);
    // The inner multipart adds its one child but no entry for itself, and the preamble and
    // epilogue add nothing.
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ(str((*parts)[0].body), "<p>one</p>");
    // The angle brackets around the header's value are dropped.
    EXPECT_EQ((*parts)[1].contentID, "x@y");
    EXPECT_EQ(str((*parts)[1].body), "two");
}

TEST(MHTMLReader, RefusesHostileDocuments)
{
    // The two hyphens at the end make find() pass over the ordinary delimiters, which are followed
    // by a line break. All four parts stay whole and just the closing line is missing.
    std::string truncated = std::string(kCapturedPage).substr(0, std::string(kCapturedPage).find("------=_NextPart_000_2A3B--"));
    std::string deep;
    // Opens twenty multiparts, each inside the one before; the loop further down closes them from
    // b19 back to b0. The document is therefore well formed, and depth alone is the reason to
    // refuse it.
    for (int i = 0; i < 20; ++i)
        deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
    deep += "Content-Type: text/plain\r\n\r\nx";
    for (int i = 19; i >= 0; --i)
        deep += "\r\n--b" + std::to_string(i) + "--";
    std::string manyParts = "Content-Type: multipart/related; boundary=b\r\n\r\n";
    // Each part has a body of one byte, so the number of parts is what goes over the limit.
    for (int i = 0; i < 5000; ++i)
        manyParts += "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n";
    manyParts += "--b--\r\n";
    std::string longHeader = "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nX-Long: " + std::string(70000, 'a') +
                             "\r\n\r\nbody\r\n--b--\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"empty", "", MHTMLReader::kErrorMalformed},
        {"truncated before the closing delimiter", truncated, MHTMLReader::kErrorTruncated},
        {"nested too deep", deep, MHTMLReader::kErrorTooDeep},
        {"too many parts", manyParts, MHTMLReader::kErrorTooLarge},
        {"an oversized header", longHeader, MHTMLReader::kErrorTooLarge},
        {"no boundary", "Content-Type: multipart/related\r\n\r\n--\r\n", MHTMLReader::kErrorMalformed},
        {"bad base64", "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Transfer-Encoding: base64\r\n\r\n@@@@\r\n--b--",
         MHTMLReader::kErrorMalformed},
        {"bad quoted-printable", "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=G1\r\n--b--",
         MHTMLReader::kErrorMalformed},
        {"unknown transfer encoding", "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Transfer-Encoding: x-uue\r\n\r\nx\r\n--b--",
         MHTMLReader::kErrorUnsupported},
        {"a header without a name", "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nno colon here\r\n\r\nx\r\n--b--",
         MHTMLReader::kErrorMalformed},
    };
    for (const auto& c : cases) {
        // A fresh Error for each case keeps a code left by the previous one from satisfying the
        // checks.
        Error error;
        EXPECT_FALSE(MHTMLReader::parse(c.bytes, &error)) << c.name;
        EXPECT_EQ(error.domain, MHTMLReader::kErrorDomain) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
    }
    // The input limit is checked before anything is read.
    MHTMLReader::Limits small;
    // The same text parses in the first test, so the limit of 100 bytes is the sole cause of this
    // refusal.
    small.maxInputBytes = 100;
    Error error;
    EXPECT_FALSE(MHTMLReader::parse(kCapturedPage, small, &error));
    EXPECT_EQ(error.code, MHTMLReader::kErrorTooLarge);
}

TEST(MHTMLReader, TransferDecodings)
{
    struct Case {
        const char* in;
        // nullopt means that the decoder must refuse the input, while an empty string is a success
        // without bytes. In the second row =3D becomes "=" and the soft break vanishes, giving
        // "a=bc". Blanks between the "=" and the line end are skipped, and a lone "=" at the end
        // of the input counts as a soft break.
        std::optional<std::string> qp;
        // Line breaks inside the data are skipped. "end=" gives the two bytes "zw", and the two
        // bits left over from "d" are ignored. Data after the pad is refused, and so is a single
        // character, which carries just six of the eight bits of a byte.
        std::optional<std::string> b64;
    } cases[] = {
        {"", std::string(), std::string()},
        {"a=3Db=\r\nc", std::string("a=bc"), std::nullopt},
        {"soft=  \nbreak", std::string("softbreak"), std::nullopt},
        {"end=", std::string("end"), std::string("zw")},
        {"=4", std::nullopt, std::nullopt},
        {"aGVsbG8=", std::string("aGVsbG8"), std::string("hello")},
        {"aGVs\r\nbG8h", std::string("aGVs\r\nbG8h"), std::string("hello!")},
        {"aGVsbG8=x", std::nullopt, std::nullopt},
        {"a", std::string("a"), std::nullopt},
    };
    for (const auto& c : cases) {
        auto qp = MHTMLReader::decodeQuotedPrintable(c.in);
        auto b64 = MHTMLReader::decodeBase64(c.in);
        // Converted to optional strings so that a refusal still differs from an empty result in
        // the comparison.
        EXPECT_EQ(qp ? std::optional<std::string>(str(*qp)) : std::nullopt, c.qp) << c.in;
        EXPECT_EQ(b64 ? std::optional<std::string>(str(*b64)) : std::nullopt, c.b64) << c.in;
    }
}
