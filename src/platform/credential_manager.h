#pragma once

// The Windows Credential Manager: generic credentials of the signed-in user. Windows only
// (the build leaves this out elsewhere).

#include <QString>

namespace zorvane {

struct CredentialOutcome {
    enum class Status { Done, NotFound, Denied, Failed };
    Status status = Status::Failed;
    QString secret;  // what a read found
    QString detail;  // the system's text for a failure
};

// The secret stored under `target`, read back as it was written (UTF-8).
CredentialOutcome read_credential(const QString& target);
// Stores `secret` under `target` for this user on this machine, replacing any earlier one.
CredentialOutcome write_credential(const QString& target, const QString& user, const QString& secret);
// Removes the credential `target`.
CredentialOutcome delete_credential(const QString& target);

}  // namespace zorvane
