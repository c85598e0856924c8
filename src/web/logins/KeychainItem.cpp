/*
 * Keeps web logins as items of the desktop's Secret Service, through libsecret, and wraps each
 * item found in an object that caches its fields. A lookup builds an attribute table, waits for
 * the service session, runs a timed asynchronous call and passes the result to a completion.
 * Getters read the attributes on first use, while the password needs its own asynchronous load.
 * Setters turn a tag and value into attribute text, write it, and change the cached field only
 * after success. Completions may run before the method returns, for instance when there is no
 * item. Methods that start a call on an item need it held by a `shared_ptr`, because the pending
 * call keeps it alive.
 */
#include "web/logins/KeychainItem.h"

#include "platform/Localization.h"
#include "platform/Log.h"
#include "profile/AppStrings.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <map>

namespace orvane {

namespace {

// The program's own item schema; the attribute names are the item's tags.
const SecretSchema* schema()
{
    // libsecret checks attribute tables against this list, so a new attribute must be added here
    // before it can be written or searched. Integer attributes are still passed as text, in
    // decimal. The entry with a null name ends the list. The label is missing because it is a
    // property of the item and not an attribute.
    static const SecretSchema s = {
        "org.orvane.Orvane.InternetPassword",
        SECRET_SCHEMA_NONE,
        {
            {"srvr", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"acct", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"ptcl", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"atyp", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"crtr", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {"sdmn", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"path", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"desc", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"icmt", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
    };
    return &s;
}

// Maps libsecret and GIO errors to the keychain status numbers used by the callers. Errors that
// are not singled out, such as a keyring service that cannot be reached, become
// `kKeychainNotAvailable`.
std::int32_t statusOf(const GError* error)
{
    if (!error)
        return kKeychainSuccess;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return kKeychainUserCanceled;
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED)
            return kKeychainAuthFailed;
        if (error->code == SECRET_ERROR_NO_SUCH_OBJECT)
            return kKeychainItemNotFound;
    }
    return kKeychainNotAvailable;
}

// One asynchronous keyring call with its time limit. When the keyring has not
// answered in time the call is cancelled and its completion runs at once with no
// result (a null GAsyncResult: "cancelled"); a late answer is then dropped. So the
// completion always runs exactly once, even if the keyring never answers.
struct Call {
    // Created with `new` and then handed to an asynchronous function together with `done`, which
    // frees it. A call that times out is freed later, when the cancelled operation reports back,
    // so the object must not be deleted anywhere else.
    GCancellable* cancellable = g_cancellable_new();
    guint timer = 0;
    bool timedOut = false;
    std::function<void(GObject*, GAsyncResult*)> finish;

    explicit Call(std::function<void(GObject*, GAsyncResult*)> f) : finish(std::move(f))
    {
        // The limit is in seconds and the timer wants milliseconds. The clock starts at
        // construction, so for calls that go through `withService` the wait for the session counts
        // as well.
        timer = g_timeout_add(guint(kKeychainTimeout * 1000), [](gpointer c) -> gboolean {
            auto* call = static_cast<Call*>(c);
            // Returning `G_SOURCE_REMOVE` ends the timer, so its number is forgotten first;
            // otherwise the destructor would try to remove a source that no longer exists.
            call->timer = 0;
            call->timedOut = true;
            g_cancellable_cancel(call->cancellable);
            // Moved out before it runs, so that whatever the completion holds, such as the item,
            // is let go when this callback ends and not only when the keyring finally answers.
            auto finish = std::move(call->finish);
            finish(nullptr, nullptr);
            return G_SOURCE_REMOVE;
        }, this);
    }
    ~Call()
    {
        if (timer)
            g_source_remove(timer);
        g_object_unref(cancellable);
    }
    static void done(GObject* source, GAsyncResult* result, gpointer data)
    {
        // Takes ownership first, so the object is freed on each way out, including the late answer
        // that is dropped.
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        if (call->timedOut)
            return;
        if (call->timer) {
            g_source_remove(call->timer);
            call->timer = 0;
        }
        call->finish(source, result);
    }
};

// The status of a finished call: cancelled when it timed out (no result).
std::int32_t statusOf(GAsyncResult* result, bool ok, const GError* error)
{
    // A missing result is the mark of a timeout and is tested first, because there is then no
    // error to read.
    if (!result)
        return kKeychainUserCanceled;
    return ok ? kKeychainSuccess : statusOf(error);
}

// The Secret Service with its session open, made once before the first call, so
// that later calls never open sessions side by side.
void withService(std::function<void()> then)
{
    static bool ready = false;
    static std::vector<std::function<void()>>* waiting = nullptr;
    if (ready) {
        then();
        return;
    }
    if (waiting) {
        waiting->push_back(std::move(then));
        return;
    }
    waiting = new std::vector<std::function<void()>>{std::move(then)};
    auto* call = new Call([](GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        SecretService* service = result ? secret_service_get_finish(result, &error) : nullptr;
        g_clear_error(&error);
        if (service) {
            ready = true; // the shared default service keeps its session
            g_object_unref(service);
        }
        // The queue is taken out and cleared before the callers run, since one of them may call
        // `withService` again and must find either an open session or a clean start.
        auto callers = std::move(*waiting);
        delete waiting;
        waiting = nullptr;
        for (auto& c : callers)
            c();
    });
    secret_service_get(SecretServiceFlags(SECRET_SERVICE_OPEN_SESSION), call->cancellable, Call::done, call);
}

// Keys and values are both freed by the table, so only copies made with `g_strdup` may go in;
// `put` sees to that.
GHashTable* newAttributes()
{
    return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
}

void put(GHashTable* table, const char* key, const std::string& value)
{
    g_hash_table_replace(table, g_strdup(key), g_strdup(value.c_str()));
}

// InternetPasswordQuery: server, account, protocol and type when given.
GHashTable* internetPasswordQuery(const std::optional<std::string>& host, const std::optional<std::string>& account,
                                  std::uint32_t protocol, std::uint32_t authenticationType)
{
    // A null name or a zero code leaves its attribute out, which widens the search to items with
    // any value there. The caller owns the table and passes it on to `search` or to the store
    // call.
    GHashTable* q = newAttributes();
    if (host)
        put(q, "srvr", *host);
    if (account)
        put(q, "acct", *account);
    if (protocol)
        put(q, "ptcl", KeychainItem::fourCharCodeString(protocol));
    // The type is stored with its bytes reversed and turned back in `loadKeychainData`. A search
    // has to use the same order as the writers, or it would find nothing.
    if (authenticationType)
        put(q, "atyp", KeychainItem::fourCharCodeString(KeychainItem::reverseBytes(authenticationType)));
    return q;
}

// Takes over the caller's reference to `query` and drops it once the search has started. The
// completion gets no list at all on failure, and an empty list when nothing matches.
void search(GHashTable* query, std::function<void(std::optional<std::vector<KeychainItem::Ref>>, std::int32_t)> completion)
{
    auto* call = new Call([completion](GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        GList* found = result ? secret_service_search_finish(nullptr, result, &error) : nullptr;
        std::int32_t status = statusOf(result, error == nullptr, error);
        g_clear_error(&error);
        if (status != kKeychainSuccess) {
            completion(std::nullopt, status);
            return;
        }
        std::vector<KeychainItem::Ref> items;
        for (GList* l = found; l; l = l->next)
            items.push_back(std::make_shared<KeychainItem>(SECRET_ITEM(l->data)));
        g_list_free_full(found, g_object_unref);
        completion(std::move(items), kKeychainSuccess);
    });
    withService([query, call] {
        // Without the ALL flag only the first match would come back. Neither unlocking nor loading
        // of secrets is asked for, so a search leaves locked items locked and passwords are
        // fetched later by `loadKeychainPassword`.
        secret_service_search(nullptr, schema(), query, SecretSearchFlags(SECRET_SEARCH_ALL), call->cancellable, Call::done, call);
        g_hash_table_unref(query);
    });
}

// A missing attribute reads as empty text, which the number conversions then turn into 0.
std::string attributeOf(GHashTable* attributes, const char* key)
{
    auto* v = static_cast<const char*>(g_hash_table_lookup(attributes, key));
    return v ? v : "";
}

} // namespace

const std::string& KeychainItem::nonEntryMarker()
{
    static const std::string marker = "Passwords\u00A0not\u00A0saved";
    return marker;
}

// Writes the highest byte first: 0x61626364 becomes "abcd". `fourCharCodeFromString` is the way
// back.
std::string KeychainItem::fourCharCodeString(std::uint32_t code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((code >> shift) & 0xff);
    return s;
}

// Text that is not exactly four bytes long, or that has a byte of 0x80 or more, gives 0.
// `internetPasswordQuery` reads 0 as "not given".
std::uint32_t KeychainItem::fourCharCodeFromString(const std::string& text)
{
    if (text.size() != 4)
        return 0;
    std::uint32_t code = 0;
    for (unsigned char c : text) {
        if (c >= 0x80) // only one-byte characters make a code
            return 0;
        code = (code << 8) | c;
    }
    return code;
}

// Swaps the byte order: 0x11223344 becomes 0x44332211. Applied twice it gives the first value
// again, so the same function serves for writing and reading.
std::uint32_t KeychainItem::reverseBytes(std::uint32_t code)
{
    return ((code & 0xff) << 24) | ((code & 0xff00) << 8) | ((code >> 8) & 0xff00) | (code >> 24);
}

// Serves as the list of tags that may be set. An unknown tag gives an empty key, which the setters
// answer with `kKeychainParam`.
std::string KeychainItem::attributeKeyForTag(const std::string& tag)
{
    static const std::map<std::string, std::string> keys = {
        {"acct", "acct"}, {"atyp", "atyp"}, {"crtr", "crtr"}, {"desc", "desc"}, {"icmt", "icmt"},
        {"labl", "labl"}, {"port", "port"}, {"ptcl", "ptcl"}, {"sdmn", "sdmn"}, {"srvr", "srvr"}};
    auto it = keys.find(tag);
    return it == keys.end() ? std::string() : it->second;
}

std::string KeychainItem::labelForHost(const std::string& host, const std::string& username)
{
    return AppStrings::format("KeychainLabelFormat", {host, username});
}

void KeychainItem::keychainItemForHost(const std::string& host, const std::string& username, std::uint16_t port,
                                       std::uint32_t protocol, std::uint32_t authenticationType, ItemCompletion completion)
{
    GHashTable* q = internetPasswordQuery(host, username, protocol, authenticationType);
    // A given port must match exactly here, with no fallback to items without a port as in
    // `allKeychainItemsForHost`.
    if (port)
        put(q, "port", std::to_string(port));
    search(q, [completion](std::optional<std::vector<Ref>> items, std::int32_t) {
        completion(items && !items->empty() ? items->front() : nullptr);
    });
}

// Port 0 accepts all items. Otherwise items with the same port win, and those stored without one
// are used only if there are none. With items on 8080, 443 and 0, asking for 8080 gives the first,
// and asking for 9000 gives the last; an item on another port is never returned for it.
std::vector<KeychainItem::Ref> KeychainItem::itemsForPort(const std::vector<Ref>& items, std::uint16_t port)
{
    if (port == 0)
        return items;
    std::vector<Ref> exact, portless;
    for (const Ref& item : items) {
        if (item->port() == port)
            exact.push_back(item);
        else if (item->port() == 0)
            portless.push_back(item);
    }
    return exact.empty() ? portless : exact;
}

void KeychainItem::allKeychainItemsForHost(const std::string& host, std::uint16_t port, std::uint32_t protocol,
                                           std::uint32_t authenticationType, std::uint32_t creator, ItemsCompletion completion)
{
    GHashTable* q = internetPasswordQuery(host, std::nullopt, protocol, authenticationType);
    if (creator)
        put(q, "crtr", std::to_string(creator));
    // The port is not part of the query, because the service could only match it exactly and the
    // items without a port would be lost before `itemsForPort` sees them.
    search(q, [host, port, completion](std::optional<std::vector<Ref>> items, std::int32_t status) {
        if (!items) {
            Log::warning("Keychain search for host '%s' failed (error %d)", host.c_str(), int(status));
            completion(std::nullopt);
            return;
        }
        completion(itemsForPort(*items, port));
    });
}

void KeychainItem::addKeychainItemForHost(const std::string& host, std::uint16_t port, std::uint32_t protocol,
                                          std::uint32_t authenticationType, const std::string& username,
                                          const std::optional<std::string>& password, ItemCompletion completion)
{
    GHashTable* attributes = internetPasswordQuery(host, username, protocol, authenticationType);
    // Written even when it is 0, and 0 is what `itemsForPort` takes as "no port".
    put(attributes, "port", std::to_string(port));
    put(attributes, "sdmn", "");
    put(attributes, "path", "");
    if (authenticationType == kKeychainAuthTypeHTMLForm)
        put(attributes, "desc", localizedString("WebFormPassword"));
    std::string label = labelForHost(host, username);
    // The new item is found again by its attributes, so that it can be wrapped.
    GHashTable* again = g_hash_table_ref(attributes);
    auto* call = new Call([host, again, completion](GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        // The store call reports only success or failure and gives no item, hence the search that
        // follows. If that search fails, the completion gets null although the item was stored.
        bool stored = result && secret_password_store_finish(result, &error);
        std::int32_t status = statusOf(result, stored, error);
        g_clear_error(&error);
        if (status != kKeychainSuccess) {
            g_hash_table_unref(again);
            Log::warning("Couldn't add keychain item for %s (error %d)", host.c_str(), int(status));
            completion(nullptr);
            return;
        }
        search(again, [completion](std::optional<std::vector<Ref>> items, std::int32_t) {
            completion(items && !items->empty() ? items->front() : nullptr);
        });
    });
    std::string secret = password.value_or("");
    withService([attributes, label, secret, call] {
        secret_password_storev(schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                               call->cancellable, Call::done, call);
        g_hash_table_unref(attributes);
    });
}

// Takes its own reference, so the list that `search` frees afterwards does not take the item
// along. A null item is allowed, and the methods then report `kKeychainParam`.
KeychainItem::KeychainItem(SecretItem* item) : mItem(item ? SECRET_ITEM(g_object_ref(item)) : nullptr) {}

KeychainItem::~KeychainItem()
{
    if (mItem)
        g_object_unref(mItem);
}

// Copies the attributes and label into the fields. It uses what libsecret already holds for the
// item, so it can run directly inside a getter without waiting. After a failure `mDataLoaded`
// stays false and the next getter tries again.
void KeychainItem::loadKeychainData()
{
    if (!mItem) {
        mLastError = kKeychainParam;
        return;
    }
    GHashTable* attributes = secret_item_get_attributes(mItem);
    if (!attributes) {
        mLastError = kKeychainItemNotFound;
        Log::warning("Couldn't load keychain data (error %d)", int(mLastError));
        mUsername = mHost = mComment = mSecurityDomain = "";
        mLabel.reset();
        return;
    }
    mLastError = kKeychainSuccess;
    mUsername = attributeOf(attributes, "acct");
    mHost = attributeOf(attributes, "srvr");
    mComment = attributeOf(attributes, "icmt");
    mSecurityDomain = attributeOf(attributes, "sdmn");
    mPort = std::uint16_t(std::strtoul(attributeOf(attributes, "port").c_str(), nullptr, 10));
    mProtocol = fourCharCodeFromString(attributeOf(attributes, "ptcl"));
    // The text is turned into a code and then its bytes are reversed, undoing the two steps of the
    // writers in the opposite order.
    mAuthenticationType = reverseBytes(fourCharCodeFromString(attributeOf(attributes, "atyp")));
    mCreator = std::uint32_t(std::strtoul(attributeOf(attributes, "crtr").c_str(), nullptr, 10));
    g_hash_table_unref(attributes);
    gchar* label = secret_item_get_label(mItem);
    mLabel = label ? std::optional<std::string>(label) : std::nullopt;
    g_free(label);
    mDataLoaded = true;
}

// Body of each getter: fill the fields on first use, then return the one asked for. Setters keep
// the fields current after that, so the attributes are not read again.
#define LOADED(field)          \
    if (!mDataLoaded)          \
        loadKeychainData();    \
    return field;

const std::string& KeychainItem::username() { LOADED(mUsername) }
const std::string& KeychainItem::host() { LOADED(mHost) }
const std::string& KeychainItem::comment() { LOADED(mComment) }
const std::string& KeychainItem::securityDomain() { LOADED(mSecurityDomain) }
const std::optional<std::string>& KeychainItem::label() { LOADED(mLabel) }
std::uint16_t KeychainItem::port() { LOADED(mPort) }
std::uint32_t KeychainItem::protocol() { LOADED(mProtocol) }
std::uint32_t KeychainItem::authenticationType() { LOADED(mAuthenticationType) }
std::uint32_t KeychainItem::creator() { LOADED(mCreator) }

#undef LOADED

void KeychainItem::loadKeychainPassword(std::function<void()> completion)
{
    // Completes at once when the password was already asked for or there is no item.
    // `mPasswordLoaded` means that an attempt was made, not that it succeeded, so a failed load is
    // not repeated by calling again.
    if (mPasswordLoaded || !mItem) {
        mPasswordLoaded = true;
        if (completion)
            completion();
        return;
    }
    // The completion holds a `shared_ptr` to the item, so the item stays alive until the keyring
    // answers or the time runs out, even if the caller has let go of it.
    auto self = shared_from_this();
    auto* call = new Call([self, completion](GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        bool ok = result && secret_item_load_secret_finish(self->mItem, result, &error);
        self->mLastError = statusOf(result, ok, error);
        g_clear_error(&error);
        // The old password is dropped before the result is looked at, so a failed or timed-out
        // load leaves none behind.
        self->mPassword.reset();
        SecretValue* value = ok ? secret_item_get_secret(self->mItem) : nullptr;
        const char* text = value ? secret_value_get_text(value) : nullptr;
        if (text)
            self->mPassword = std::string(text);
        else if (self->mLastError == kKeychainSuccess)
            self->mLastError = kKeychainAuthFailed; // a locked item gives no secret
        if (value)
            secret_value_unref(value);
        // A locked item and a cancelled or timed-out call are ordinary outcomes and are not
        // logged.
        if (self->mLastError != kKeychainSuccess && self->mLastError != kKeychainAuthFailed &&
            self->mLastError != kKeychainUserCanceled)
            Log::warning("Couldn't load keychain password (error %d)", int(self->mLastError));
        self->mPasswordLoaded = true;
        if (completion)
            completion();
    });
    secret_item_load_secret(mItem, call->cancellable, Call::done, call);
}

// Common last step of the setters: writes one attribute, or the label, and stores the outcome in
// `mLastError`. It expects a key from `attributeKeyForTag`.
void KeychainItem::updateAttributes(const std::string& key, const std::string& value, StatusCompletion completion)
{
    if (!mItem) {
        mLastError = kKeychainParam;
        if (completion)
            completion(mLastError);
        return;
    }
    auto self = shared_from_this();
    // The label is a property of the item with a call of its own; as an attribute it would be
    // refused by the schema.
    if (key == "labl") {
        auto* call = new Call([self, value, completion](GObject*, GAsyncResult* result) {
            GError* error = nullptr;
            bool ok = result && secret_item_set_label_finish(self->mItem, result, &error);
            self->mLastError = statusOf(result, ok, error);
            g_clear_error(&error);
            if (ok)
                self->mLabel = value;
            if (completion)
                completion(self->mLastError);
        });
        secret_item_set_label(mItem, value.c_str(), call->cancellable, Call::done, call);
        return;
    }
    // The fields must be filled before the write. If a getter filled them afterwards, it could
    // read the item's old cached attributes over the value that `applyAttribute` has just set.
    if (!mDataLoaded)
        loadKeychainData();
    GHashTable* attributes = secret_item_get_attributes(mItem);
    // libsecret replaces the whole set of attributes, so the present ones are copied and sent
    // along; sending only the changed one would erase the rest. Names starting with "xdg:" are
    // left out, because libsecret adds the schema name itself from the schema passed below.
    GHashTable* changed = newAttributes();
    GHashTableIter iter;
    gpointer k, v;
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &k, &v))
        if (g_str_has_prefix(static_cast<const char*>(k), "xdg:") == FALSE)
            put(changed, static_cast<const char*>(k), static_cast<const char*>(v));
    g_hash_table_unref(attributes);
    // Put in last, so that it replaces the old value copied above.
    put(changed, key.c_str(), value);
    auto* call = new Call([self, key, value, completion](GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        bool ok = result && secret_item_set_attributes_finish(self->mItem, result, &error);
        self->mLastError = statusOf(result, ok, error);
        g_clear_error(&error);
        // The item's cached attributes follow later: keep the written value now.
        if (ok)
            self->applyAttribute(key, value);
        if (completion)
            completion(self->mLastError);
    });
    secret_item_set_attributes(mItem, schema(), changed, call->cancellable, Call::done, call);
    g_hash_table_unref(changed);
}

// Mirrors the conversions of `loadKeychainData` for a single key, so a new cached field has to be
// added in both. A key without a field, such as "desc", changes nothing here.
void KeychainItem::applyAttribute(const std::string& key, const std::string& value)
{
    if (key == "acct")
        mUsername = value;
    else if (key == "srvr")
        mHost = value;
    else if (key == "icmt")
        mComment = value;
    else if (key == "sdmn")
        mSecurityDomain = value;
    else if (key == "port")
        mPort = std::uint16_t(std::strtoul(value.c_str(), nullptr, 10));
    else if (key == "ptcl")
        mProtocol = fourCharCodeFromString(value);
    else if (key == "atyp")
        mAuthenticationType = reverseBytes(fourCharCodeFromString(value));
    else if (key == "crtr")
        mCreator = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
}

// A null value is written as empty text; the attribute is not removed.
void KeychainItem::setAttributeTypeToString(const std::string& tag, const std::optional<std::string>& value, StatusCompletion completion)
{
    std::string key = attributeKeyForTag(tag);
    if (key.empty() || !mItem) {
        mLastError = kKeychainParam;
        if (completion)
            completion(mLastError);
        return;
    }
    updateAttributes(key, value.value_or(""), std::move(completion));
}

// Turns a number into attribute text by tag and by its length in bytes. "port" with 443 and length
// 2 gives "443", "ptcl" with 0x61626364 and length 4 gives "abcd", and "crtr" with 7 and length 4
// gives "7". A length of 2 with another tag, any other length or a null value is refused with
// `kKeychainParam`.
void KeychainItem::setAttributeTypeToValue(const std::string& tag, std::optional<std::uint32_t> value, int length, StatusCompletion completion)
{
    std::string key = attributeKeyForTag(tag);
    std::optional<std::string> text;
    if (value && length == 2 && tag == "port")
        text = std::to_string(std::uint16_t(*value));
    else if (value && length == 4)
        text = tag == "ptcl" ? fourCharCodeString(*value)
             : tag == "atyp" ? fourCharCodeString(reverseBytes(*value))
                             : std::to_string(*value);
    if (key.empty() || !mItem || !text) {
        mLastError = kKeychainParam;
        if (completion)
            completion(mLastError);
        return;
    }
    updateAttributes(key, *text, std::move(completion));
}

void KeychainItem::setUsername(const std::optional<std::string>& username, const std::optional<std::string>& password,
                               StatusCompletion completion)
{
    // Worked out before anything is written, because `updateAttributes` changes the cached user
    // name and the old default label could not be rebuilt after that.
    std::string oldLabel = labelForHost(host(), this->username());
    if (!mItem) {
        mLastError = kKeychainParam;
        if (completion)
            completion(mLastError);
        return;
    }
    auto self = shared_from_this();
    std::string user = username.value_or("");
    std::string secret = password.value_or("");
    // Three writes in a row: user name, password, then perhaps the label. Each starts only when
    // the one before has succeeded, and an error in the first two ends the chain and goes to the
    // caller.
    updateAttributes("acct", user, [self, user, secret, oldLabel, completion](std::int32_t status) {
        if (status != kKeychainSuccess) {
            Log::warning("Couldn't update keychain item user and password for %s (error %d)", user.c_str(), int(status));
            if (completion)
                completion(status);
            return;
        }
        // Marked as plain text because `secret_value_get_text`, used when loading, returns text
        // only for that type. The length -1 means that the string ends at its null byte.
        SecretValue* value = secret_value_new(secret.c_str(), -1, "text/plain");
        auto* call = new Call([self, user, secret, oldLabel, completion](GObject*, GAsyncResult* result) {
            GError* error = nullptr;
            bool ok = result && secret_item_set_secret_finish(self->mItem, result, &error);
            self->mLastError = statusOf(result, ok, error);
            g_clear_error(&error);
            if (!ok) {
                Log::warning("Couldn't update keychain item user and password for %s (error %d)", user.c_str(), int(self->mLastError));
                if (completion)
                    completion(self->mLastError);
                return;
            }
            // The cache now holds what was stored, so a later `loadKeychainPassword` completes
            // without asking the keyring.
            self->mPassword = secret;
            self->mPasswordLoaded = true;
            const std::optional<std::string>& label = self->label();
            // A label the user never edited follows the user name.
            if (!label || label->empty() || *label == oldLabel) {
                // The login itself is already stored, so a failed label write does not count: the
                // status that `setLabel` left in `mLastError` is set back to success.
                self->setLabel(labelForHost(self->host(), user), [self, completion](std::int32_t) {
                    self->mLastError = kKeychainSuccess;
                    if (completion)
                        completion(kKeychainSuccess);
                });
                return;
            }
            if (completion)
                completion(kKeychainSuccess);
        });
        secret_item_set_secret(self->mItem, value, call->cancellable, Call::done, call);
        secret_value_unref(value);
    });
}

namespace {
// Wraps a completion so that a failure is logged before it is passed on. `what` is kept as a bare
// pointer until the call ends, so it has to be a string literal or something that lives as long.
KeychainItem::StatusCompletion logged(const char* what, KeychainItem::StatusCompletion completion)
{
    return [what, completion](std::int32_t status) {
        if (status != kKeychainSuccess)
            Log::warning("Couldn't update keychain item %s (error %d)", what, int(status));
        if (completion)
            completion(status);
    };
}
} // namespace

void KeychainItem::setHost(const std::string& host, StatusCompletion completion)
{
    // Taken before the write for the same reason as in `setUsername`: it depends on the host that
    // is about to change.
    std::string oldLabel = labelForHost(this->host(), username());
    auto self = shared_from_this();
    setAttributeTypeToString("srvr", host, logged("host", [self, host, oldLabel, completion](std::int32_t status) {
        if (status != kKeychainSuccess) {
            if (completion)
                completion(status);
            return;
        }
        const std::optional<std::string>& label = self->label();
        // Only a missing, empty or unchanged default label is rewritten. One that differs from the
        // old default is kept, and the result of the label write is not passed on.
        if (!label || label->empty() || *label == oldLabel) {
            self->setLabel(labelForHost(host, self->username()), [completion](std::int32_t) {
                if (completion)
                    completion(kKeychainSuccess);
            });
            return;
        }
        if (completion)
            completion(kKeychainSuccess);
    }));
}

// The length given here picks the conversion in `setAttributeTypeToValue`: 2 for the port, 4 for
// the codes and the creator.
void KeychainItem::setPort(std::uint16_t port, StatusCompletion c) { setAttributeTypeToValue("port", port, 2, logged("port", std::move(c))); }
void KeychainItem::setProtocol(std::uint32_t protocol, StatusCompletion c) { setAttributeTypeToValue("ptcl", protocol, 4, logged("protocol", std::move(c))); }
void KeychainItem::setCreator(std::uint32_t creator, StatusCompletion c) { setAttributeTypeToValue("crtr", creator, 4, logged("creator", std::move(c))); }
void KeychainItem::setComment(const std::string& comment, StatusCompletion c) { setAttributeTypeToString("icmt", comment, logged("comment", std::move(c))); }
void KeychainItem::setSecurityDomain(const std::string& domain, StatusCompletion c) { setAttributeTypeToString("sdmn", domain, logged("security domains", std::move(c))); }
void KeychainItem::setLabel(const std::string& label, StatusCompletion c) { setAttributeTypeToString("labl", label, logged("label", std::move(c))); }

void KeychainItem::setAuthenticationType(std::uint32_t type, StatusCompletion completion)
{
    auto self = shared_from_this();
    setAttributeTypeToValue("atyp", type, 4, logged("auth type", [self, type, completion](std::int32_t status) {
        if (status != kKeychainSuccess) {
            if (completion)
                completion(status);
            return;
        }
        // The description goes with the type: form logins get the localised text, as in
        // `addKeychainItemForHost`, and other types get an empty one. It is written only after the
        // type has been stored, and its own result does not change the success reported.
        self->setAttributeTypeToString("desc", type == kKeychainAuthTypeHTMLForm ? localizedString("WebFormPassword") : std::string(),
                                       [completion](std::int32_t) {
            if (completion)
                completion(kKeychainSuccess);
        });
    }));
}

// Deletes the item in the keyring only. This object keeps its cached fields and its reference, so
// a caller holding it can still read them afterwards.
void KeychainItem::removeFromKeychain(StatusCompletion completion)
{
    if (!mItem) {
        mLastError = kKeychainParam;
        if (completion)
            completion(mLastError);
        return;
    }
    auto self = shared_from_this();
    auto* call = new Call([self, completion](GObject*, GAsyncResult* result) {
        GError* error = nullptr;
        bool ok = result && secret_item_delete_finish(self->mItem, result, &error);
        self->mLastError = statusOf(result, ok, error);
        g_clear_error(&error);
        if (completion)
            completion(self->mLastError);
    });
    secret_item_delete(mItem, call->cancellable, Call::done, call);
}

} // namespace orvane
