#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace zorvane {

// Where the AI service's API key is kept: one entry in the desktop's credential store
// (Windows Credential Manager, the Secret Service on Linux).
inline constexpr const char* CREDENTIAL_SERVICE = "Zorvane";
inline constexpr const char* API_KEY_ENTRY = "ai_api_key";
// The origin (scheme, host, port) of the AI service the key was saved for, beside it.
inline constexpr const char* API_KEY_ORIGIN_ENTRY = "ai_api_key_origin";

// The one secret the program keeps. The interface lets tests put an in-memory or a
// failing store in place of the desktop's.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored key as it was written, or nothing when there is no entry or no store
    // can be reached (so a key from elsewhere may still serve).
    virtual std::optional<QString> read_api_key() = 0;

    // Replaces the entry. Throws Error with a Chinese text (never holding the key) when
    // the key cannot be stored; the key is then stored nowhere.
    virtual void write_api_key(const QString& key) = 0;

    // Leaves no entry behind. A store that cannot be reached holds nothing to delete;
    // throws Error when an entry exists but may not be removed.
    virtual void delete_api_key() = 0;

    // The origin the key belongs to ("https://api.deepseek.com:443"), kept beside it;
    // nothing when none was stored or no store can be reached. Writing throws Error like
    // write_api_key; an empty origin removes the entry.
    virtual std::optional<QString> read_key_origin() = 0;
    virtual void write_key_origin(const QString& origin) = 0;
};

// The desktop's credential store through QtKeychain. Its jobs have no time-out of their
// own and hang forever when the keyring wants to prompt or its event source is not
// served, so each call waits at most `timeout_ms` in a local event loop (user input held
// back) and then counts as "no store". While a job that timed out is still pending,
// later calls give up at once instead of queueing behind it. GUI thread only; needs a
// QCoreApplication. `service` names the entry's owner (tests use their own).
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(const QString& service = QString::fromLatin1(CREDENTIAL_SERVICE),
                                     int timeout_ms = 5000);

    std::optional<QString> read_api_key() override;
    void write_api_key(const QString& key) override;
    void delete_api_key() override;
    std::optional<QString> read_key_origin() override;
    void write_key_origin(const QString& origin) override;

private:
    QString m_service;
    int m_timeout_ms;
};

// The store in force (the desktop's unless replaced).
CredentialStore& credential_store();

// Puts another store in force and returns the one it replaces; nullptr restores the
// desktop's store.
std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store);

// Shorthands for the store in force.
std::optional<QString> read_api_key();
void write_api_key(const QString& key);
void delete_api_key();
std::optional<QString> read_key_origin();
void write_key_origin(const QString& origin);

}  // namespace zorvane
