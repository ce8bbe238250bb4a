/*
 * Keeps the one credential store in force in a function-local shared pointer and forwards the free
 * read, write and delete functions to it, so a replacement reaches later calls.
 */
#include "storage/credential_store.h"

namespace zorvane {
namespace {

std::shared_ptr<CredentialStore>& store_slot()
{
    static std::shared_ptr<CredentialStore> store = std::make_shared<KeychainCredentialStore>();
    return store;
}

}  // namespace

CredentialStore& credential_store()
{
    return *store_slot();
}

std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store)
{
    if (!store)
        store = std::make_shared<KeychainCredentialStore>();
    // The swap leaves the previous store in the parameter, which is returned so that the caller
    // can put it back.
    std::swap(store_slot(), store);
    return store;
}

std::optional<QString> read_api_key()
{
    return credential_store().read_api_key();
}

void write_api_key(const QString& key)
{
    credential_store().write_api_key(key);
}

void delete_api_key()
{
    credential_store().delete_api_key();
}

std::optional<QString> read_key_origin()
{
    return credential_store().read_key_origin();
}

void write_key_origin(const QString& origin)
{
    credential_store().write_key_origin(origin);
}

}  // namespace zorvane
