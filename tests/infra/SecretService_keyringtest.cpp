// The keyring label's pipeline: a private Secret Service stores and finds passwords.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

namespace {

// Stores one password in the default collection, finds it by server and port, then clears it. The
// store, lookup and clear calls share this static schema, and their variable arguments have to
// match its attribute names and types.
const SecretSchema* schema()
{
    static const SecretSchema s = {
        "org.orvane.Test.Password",
        SECRET_SCHEMA_NONE,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {nullptr, SecretSchemaAttributeType(0)},
        },
    };
    return &s;
}

// A missing item gives null without an error and comes back as an empty string; a real error also
// fails the expectation. The text is copied before libsecret's buffer is freed.
std::string lookup(const char* server, int port)
{
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "server", server, "port", port, nullptr);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    std::string out = found ? found : "";
    secret_password_free(found);
    return out;
}

} // namespace

TEST(SecretServicePipeline, StoresLooksUpAndClearsAPassword)
{
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Orvane test item", "s3cr\xC3\xA9t",
                                           nullptr, &error, "server", "example.org", "port", 443, nullptr))
        << (error ? error->message : "");
    EXPECT_EQ(lookup("example.org", 443), "s3cr\xC3\xA9t");
    // Both attributes have to match: the right server with another port finds nothing.
    EXPECT_EQ(lookup("example.org", 80), "");
    EXPECT_EQ(lookup("other.org", 443), "");

    EXPECT_TRUE(secret_password_clear_sync(schema(), nullptr, &error, "server", "example.org", "port", 443, nullptr));
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(lookup("example.org", 443), "");
}
