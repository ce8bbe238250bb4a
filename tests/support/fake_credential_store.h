#pragma once

// An in-memory credential store for tests, able to behave like a desktop without one.

#include "storage/credential_store.h"
#include "models/errors.h"

#include <memory>
#include <optional>
#include <utility>

namespace zorvane::test {

class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<QString> entry;
    // false: no store can be reached; reads find nothing, writes fail, deletes do nothing.
    bool reachable = true;
    int writes = 0;
    int deletes = 0;

    std::optional<QString> read_api_key() override { return reachable ? entry : std::nullopt; }

    void write_api_key(const QString& key) override
    {
        ++writes;
        if (!reachable)
            throw Error(QStringLiteral("无法保存 API Key：无法使用系统凭据存储。API Key 未保存。"));
        entry = key;
    }

    void delete_api_key() override
    {
        ++deletes;
        if (reachable)
            entry.reset();
    }

    // The origin the key was saved for (none: a key stored by an older version).
    std::optional<QString> origin;

    std::optional<QString> read_key_origin() override { return reachable ? origin : std::nullopt; }

    void write_key_origin(const QString& value) override
    {
        if (value.isEmpty()) {
            if (reachable)
                origin.reset();
            return;
        }
        if (!reachable)
            throw Error(QStringLiteral("无法使用系统凭据存储。"));
        origin = value;
    }
};

// Puts a store in force for its lifetime and then restores the one it replaced.
class ScopedCredentialStore {
public:
    explicit ScopedCredentialStore(std::shared_ptr<CredentialStore> store)
        : m_previous(set_credential_store(std::move(store)))
    {
    }
    ~ScopedCredentialStore() { set_credential_store(m_previous); }
    ScopedCredentialStore(const ScopedCredentialStore&) = delete;
    ScopedCredentialStore& operator=(const ScopedCredentialStore&) = delete;

private:
    std::shared_ptr<CredentialStore> m_previous;
};

}  // namespace zorvane::test
