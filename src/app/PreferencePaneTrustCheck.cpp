/*
 * Admits an outside pane by copying it first and checking the copy, so later changes to the
 * original folder don't touch what was checked. copyVerifiedPaneAtPath runs copyTree into a new
 * temporary folder and hands the result to verifyPaneFolder, which tries the trusted keys on the
 * manifest's bytes and only then compares the files' digests with the listed ones. Folders that
 * pass go into a shared list that an exit handler walks to remove them. manifestForFolder, the
 * signing side, uses the same file walk and hash, so both ends agree on paths and digests.
 */
#include "app/PreferencePaneTrustCheck.h"

#include "platform/Paths.h"
#include "profile/PreferenceKeys.h"
#include "profile/PreferenceManager.h"

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifestName = "Manifest";
constexpr const char* kSignatureName = "Manifest.sig";
constexpr const char* kManifestHeader = "orvane-pane-manifest 1";

// Never destroyed: the exit handler reads it after static objects are gone.
std::vector<std::string>& verifiedFolders()
{
    static auto* folders = new std::vector<std::string>;
    return *folders;
}

void removeVerifiedPaneCopies()
{
    // The error_code overload keeps a failed removal from throwing. An exception leaving an exit
    // handler would end the process through std::terminate, and the remaining folders would stay
    // behind.
    std::error_code ignored;
    for (const std::string& folder : verifiedFolders())
        fs::remove_all(folder, ignored);
}

Error trustError(long code, const std::string& message) { return Error(QVPreferencePaneTrust::kErrorDomain, code, message); }

// Binary mode keeps the bytes as stored, which the digest and the signature both depend on. An
// empty file gives an empty string, while a file that can't be opened gives nothing.
std::optional<std::string> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// GLib writes the digest as 64 lowercase hex digits. verifyPaneFolder compares it as text, so a
// manifest with uppercase digits does not match.
std::string sha256(const std::string& bytes)
{
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                             bytes.size());
    std::string out = hex;
    g_free(hex);
    return out;
}

std::optional<std::string> base64Decode(const std::string& text)
{
    std::string trimmed;
    for (char c : text)
        if (!g_ascii_isspace(c))
            trimmed += c;
    if (trimmed.empty())
        return std::nullopt;
    // g_base64_decode skips characters outside the alphabet instead of failing, so they are
    // refused here before decoding. White space was already dropped above, which lets a signature
    // file wrap its lines or end with a newline.
    for (char c : trimmed)
        if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=')
            return std::nullopt;
    gsize length = 0;
    guchar* raw = g_base64_decode(trimmed.c_str(), &length);
    std::string out(reinterpret_cast<const char*>(raw), length);
    g_free(raw);
    return out;
}

bool signatureVerifies(const std::string& rawKey, const std::string& data, const std::string& signature)
{
    // A raw Ed25519 public key is 32 bytes and a signature 64; other sizes are refused before
    // GnuTLS sees them.
    if (rawKey.size() != 32 || signature.size() != 64)
        return false;
    gnutls_pubkey_t key = nullptr;
    if (gnutls_pubkey_init(&key) < 0)
        return false;
    // The datums borrow the strings' own bytes, so the strings must outlive the calls. The casts
    // are there because gnutls_datum_t has no const pointer.
    gnutls_datum_t x{reinterpret_cast<unsigned char*>(const_cast<char*>(rawKey.data())), unsigned(rawKey.size())};
    bool ok = false;
    if (gnutls_pubkey_import_ecc_raw(key, GNUTLS_ECC_CURVE_ED25519, &x, nullptr) >= 0) {
        gnutls_datum_t d{reinterpret_cast<unsigned char*>(const_cast<char*>(data.data())), unsigned(data.size())};
        gnutls_datum_t s{reinterpret_cast<unsigned char*>(const_cast<char*>(signature.data())),
                         unsigned(signature.size())};
        ok = gnutls_pubkey_verify_data2(key, GNUTLS_SIGN_EDDSA_ED25519, 0, &d, &s) >= 0;
    }
    gnutls_pubkey_deinit(key);
    return ok;
}

// Every file below `root` by its relative path; false when the folder holds
// anything but folders and regular files (links could point outside the copy).
bool listFiles(const fs::path& root, std::map<std::string, fs::path>& files, Error* error)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec)
        return fail(error, Error::posix(ec.value(), root.string()));
    for (; it != end; it.increment(ec)) {
        if (ec)
            return fail(error, Error::posix(ec.value(), root.string()));
        // symlink_status describes the link itself, not its target, so a link falls through to the
        // refusal below even when it points to a plain file.
        fs::file_status st = it->symlink_status(ec);
        if (fs::is_directory(st))
            continue;
        if (!fs::is_regular_file(st))
            return fail(error, trustError(QVPreferencePaneTrust::kModifiedCode,
                                          "The pane holds a file that is neither a folder nor a plain file: " +
                                              fs::relative(it->path(), root).string()));
        // The key uses forward slashes and is relative to the root, such as "Contents/Info.plist",
        // the same form the manifest lists.
        files[fs::relative(it->path(), root).generic_string()] = it->path();
    }
    return true;
}

// Copies folders and regular files only.
bool copyTree(const fs::path& from, const fs::path& to, Error* error)
{
    std::error_code ec;
    fs::file_status st = fs::symlink_status(from, ec);
    if (ec)
        return fail(error, Error::posix(ec.value(), from.string()));
    if (!fs::is_directory(st))
        return fail(error, trustError(QVPreferencePaneTrust::kUnsignedCode, "Not a pane folder: " + from.string()));
    // create_directory returns false without an error when the folder already exists. EEXIST
    // stands in for that case, so a copy is never merged into an existing folder.
    if (!fs::create_directory(to, ec) || ec)
        return fail(error, Error::posix(ec ? ec.value() : EEXIST, to.string()));
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        fs::file_status s = it->symlink_status(ec);
        fs::path target = to / it->path().filename();
        if (fs::is_directory(s)) {
            if (!copyTree(it->path(), target, error))
                return false;
        } else if (fs::is_regular_file(s)) {
            if (!fs::copy_file(it->path(), target, ec))
                return fail(error, Error::posix(ec.value(), it->path().string()));
        } else {
            return fail(error, trustError(QVPreferencePaneTrust::kModifiedCode,
                                          "The pane holds a file that is neither a folder nor a plain file: " +
                                              it->path().filename().string()));
        }
    }
    // The loop also ends when reading the folder fails. Without this test a partial copy would be
    // reported as complete.
    if (ec)
        return fail(error, Error::posix(ec.value(), from.string()));
    return true;
}

} // namespace

QVPreferencePaneTrust& QVPreferencePaneTrust::shared()
{
    static QVPreferencePaneTrust trust;
    return trust;
}

// Turning commas into spaces lets one stream read split on both separators: "A, B" gives "A" and
// "B". Repeated separators yield no empty keys, and an empty setting yields an empty list. Keys
// are not decoded here; verifyPaneFolder does that.
std::vector<std::string> QVPreferencePaneTrust::trustedKeysFromPreferences()
{
    std::string text = PreferenceManager::sharedInstance().getStringPref(kOrvanePrefTrustedPaneKeys);
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream in(text);
    std::vector<std::string> keys;
    for (std::string key; in >> key;)
        keys.push_back(key);
    return keys;
}

// Sixteen hex digits cover the first 8 bytes of the digest. Hashing the decoded bytes makes the
// result independent of white space in the key's text; a key that can't be decoded gives an empty
// string.
std::string QVPreferencePaneTrust::keyFingerprint(const std::string& base64Key)
{
    auto raw = base64Decode(base64Key);
    return raw ? sha256(*raw).substr(0, 16) : std::string();
}

std::string QVPreferencePaneTrust::manifestForFolder(const std::string& folder, const std::string& publisher)
{
    std::map<std::string, fs::path> files;
    listFiles(folder, files, nullptr);
    std::string out = std::string(kManifestHeader) + "\npublisher " + publisher + "\n";
    // The map is sorted by path, so the text does not depend on the order in which the folder is
    // read. The two manifest files are left out because neither can list its own final digest or
    // signature.
    for (const auto& [relative, path] : files) {
        if (relative == kManifestName || relative == kSignatureName)
            continue;
        out += "file " + sha256(readFile(path).value_or("")) + " " + relative + "\n";
    }
    return out;
}

// Runs from signature to content: nothing in the manifest is parsed until a trusted key has
// verified its exact bytes. The publisher is written only on success, so a caller can't pick up a
// name from a refused pane.
bool QVPreferencePaneTrust::verifyPaneFolder(const std::string& folder, const std::vector<std::string>& trustedKeys,
                                             std::string* publisher, Error* error)
{
    fs::path root(folder);
    auto manifest = readFile(root / kManifestName);
    auto signatureText = readFile(root / kSignatureName);
    if (!manifest || !signatureText)
        return fail(error, trustError(kUnsignedCode, "The pane carries no signed manifest"));
    auto signature = base64Decode(*signatureText);
    if (!signature)
        return fail(error, trustError(kUnsignedCode, "The pane's signature is unreadable"));

    std::string signer;
    // The first key that verifies is kept for the fingerprint shown with the publisher. A key that
    // can't be decoded or has the wrong size is passed over, and the rest are still tried.
    for (const std::string& key : trustedKeys) {
        auto raw = base64Decode(key);
        if (raw && signatureVerifies(*raw, *manifest, *signature)) {
            signer = key;
            break;
        }
    }
    if (signer.empty())
        return fail(error, trustError(kNotTrustedCode, trustedKeys.empty()
                                                           ? "No key is trusted to sign outside panes"
                                                           : "The pane is not signed with a trusted key"));

    // The signature holds: now the files must be exactly those listed.
    std::istringstream lines(*manifest);
    std::string line;
    if (!std::getline(lines, line) || line != kManifestHeader)
        return fail(error, trustError(kModifiedCode, "The pane's manifest is not understood"));
    std::string publisherName;
    std::map<std::string, std::string> listed;
    while (std::getline(lines, line)) {
        if (line.rfind("publisher ", 0) == 0) {
            // "publisher " is 10 characters long, so the name starts at index 10. If several such
            // lines occur, the last one counts.
            publisherName = line.substr(10);
        } else if (line.rfind("file ", 0) == 0 && line.size() > 5 + 64 + 1 && line[5 + 64] == ' ') {
            // "file " takes indexes 0 to 4, the digest 5 to 68, the space 69, and the path starts
            // at 70. Requiring more than 70 characters means the path has at least one. The path
            // runs to the end of the line, so it may contain spaces.
            listed[line.substr(5 + 64 + 1)] = line.substr(5, 64);
        } else if (!line.empty()) {
            return fail(error, trustError(kModifiedCode, "The pane's manifest is not understood"));
        }
    }
    std::map<std::string, fs::path> present;
    if (!listFiles(root, present, error))
        return false;
    // Only the two files at the top are exempt from the listing. One in a subfolder has a key such
    // as "sub/Manifest" and must be listed like the others.
    present.erase(kManifestName);
    present.erase(kSignatureName);
    for (const auto& [relative, path] : present) {
        auto it = listed.find(relative);
        if (it == listed.end())
            return fail(error, trustError(kModifiedCode, "A file was added to the pane after signing: " + relative));
        auto bytes = readFile(path);
        if (!bytes || sha256(*bytes) != it->second)
            return fail(error, trustError(kModifiedCode, "A file of the pane was changed after signing: " + relative));
    }
    // The loop above catches added and changed files; this one catches listed files that are
    // absent. Both directions are needed for an exact match.
    for (const auto& [relative, digest] : listed)
        if (!present.count(relative))
            return fail(error, trustError(kModifiedCode, "A file of the pane is missing: " + relative));

    if (publisherName.empty())
        return fail(error, trustError(kUnsignedCode, "The pane's manifest names no publisher"));
    if (publisher)
        *publisher = publisherName + "\nKey: " + keyFingerprint(signer);
    return true;
}

std::optional<std::string> QVPreferencePaneTrust::copyVerifiedPaneAtPath(const std::string& path,
                                                                         std::string* publisher, Error* error)
{
    gchar* uuid = g_uuid_string_random();
    std::string upper = uuid;
    g_free(uuid);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    std::string folder = Paths::join(Paths::tempDir(), "OrvanePreferencePane-" + upper);
    // g_mkdir fails when the folder exists, so success means it was newly created, with access for
    // the owner only.
    if (g_mkdir(folder.c_str(), 0700) != 0) {
        if (error)
            *error = Error::posix(errno, folder);
        return std::nullopt;
    }
    // With a trailing slash, as in "/panes/Foo/", the normalized path has an empty file name, so
    // the name "Foo" comes from the parent path. The copy keeps the pane's folder name inside the
    // random one.
    std::string name = fs::path(path).lexically_normal().filename().string();
    if (name.empty())
        name = fs::path(path).lexically_normal().parent_path().filename().string();
    std::string copy = Paths::join(folder, name);
    std::error_code ignored;
    // The check reads the copy, not the source path. On failure the whole temporary folder goes,
    // including a half-finished copy.
    if (!copyTree(path, copy, error) || !verifyPaneFolder(copy, trustedKeysFromPreferences(), publisher, error)) {
        fs::remove_all(folder, ignored);
        return std::nullopt;
    }
    // call_once registers the handler a single time however many panes pass; it reads the list at
    // exit, so folders added later are covered too.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(removeVerifiedPaneCopies); });
    verifiedFolders().push_back(folder);
    return copy;
}

} // namespace orvane
