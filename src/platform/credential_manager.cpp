/*
 * Reads, writes and deletes generic credentials through the Windows credential API. Each function
 * converts the target name to UTF-16, makes one system call and reports through a
 * CredentialOutcome; every error code goes through failure(). Secrets are stored as UTF-8 bytes,
 * so the read and write sides must keep the same encoding.
 */
#include "platform/credential_manager.h"

#include <QByteArray>
#include <string>

#ifdef Q_OS_WIN
#include <windows.h>
#include <wincred.h>
#endif

namespace zorvane {

#ifdef Q_OS_WIN

namespace {

CredentialOutcome failure(DWORD code)
{
    CredentialOutcome out;
    // A missing entry gets its own status, so a caller can tell "nothing stored yet" from a real
    // error.
    out.status = code == ERROR_NOT_FOUND       ? CredentialOutcome::Status::NotFound
                 : code == ERROR_ACCESS_DENIED ? CredentialOutcome::Status::Denied
                                               : CredentialOutcome::Status::Failed;
    out.detail = qt_error_string(int(code));
    return out;
}

}  // namespace

CredentialOutcome read_credential(const QString& target)
{
    const std::wstring name = target.toStdWString();
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return failure(GetLastError());
    CredentialOutcome out;
    out.status = CredentialOutcome::Status::Done;
    out.secret = QString::fromUtf8(reinterpret_cast<const char*>(credential->CredentialBlob),
                                   qsizetype(credential->CredentialBlobSize));
    // The system's copy of the secret is wiped before it is freed, since freeing alone does not
    // clear it.
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return out;
}

CredentialOutcome write_credential(const QString& target, const QString& user, const QString& secret)
{
    std::wstring name = target.toStdWString();
    std::wstring user_name = user.toStdWString();
    QByteArray blob = secret.toUtf8();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    // The structure only borrows these pointers: name, user_name and blob must stay alive and
    // unchanged until CredWriteW returns.
    credential.TargetName = name.data();
    credential.UserName = user_name.data();
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.CredentialBlobSize = DWORD(blob.size());
    // This user on this machine: the key does not roam with the profile.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool written = CredWriteW(&credential, 0);
    // Fetched right after the call, before a later one can overwrite the thread's last error.
    const DWORD code = written ? ERROR_SUCCESS : GetLastError();
    SecureZeroMemory(blob.data(), size_t(blob.size()));
    if (!written)
        return failure(code);
    return CredentialOutcome{CredentialOutcome::Status::Done, {}, {}};
}

CredentialOutcome delete_credential(const QString& target)
{
    const std::wstring name = target.toStdWString();
    if (!CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0))
        return failure(GetLastError());
    return CredentialOutcome{CredentialOutcome::Status::Done, {}, {}};
}

#endif

}  // namespace zorvane
