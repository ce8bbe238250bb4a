// The desktop credential store on Windows: the Credential Manager, one generic credential
// named "<service>/ai_api_key" for the signed-in user. Its calls answer at once, so the
// watchdog the Linux store needs has nothing to guard here.

#include "storage/credential_store.h"

#include "models/errors.h"
#include "platform/credential_manager.h"

namespace zorvane {
namespace {

// Backend texts never hold the secret, but nothing the key went through is shown unchecked.
QString scrubbed(QString text, const QString& key)
{
    // Replacing an empty string would insert the asterisks between all characters of the text.
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("***"));
    // Trimming comes after the replacement, so a key that begins or ends with spaces is still
    // matched whole.
    return text.trimmed();
}

QString with_detail(const QString& message, const QString& detail)
{
    return detail.isEmpty() ? message : message + u'\n' + detail;
}

// Every read, write and delete builds its name here, so they agree on the credential. The key and
// its origin are two separate entries under the same service: "demo" with the default entry gives
// "demo/ai_api_key".
QString target_of(const QString& service, const char* entry = API_KEY_ENTRY)
{
    return service + u'/' + QString::fromLatin1(entry);
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString& service, int timeout_ms)
    : m_service(service), m_timeout_ms(timeout_ms)
{
}

std::optional<QString> KeychainCredentialStore::read_api_key()
{
    const CredentialOutcome result = read_credential(target_of(m_service));
    // A missing key, a refused access and any other failure all look the same to the caller: no
    // key.
    if (result.status != CredentialOutcome::Status::Done)
        return std::nullopt;
    return result.secret;
}

void KeychainCredentialStore::write_api_key(const QString& key)
{
    const CredentialOutcome result = write_credential(target_of(m_service), QString::fromLatin1(API_KEY_ENTRY), key);
    using Status = CredentialOutcome::Status;
    if (result.status == Status::Done)
        return;
    // The backend was handed the key in this call, so its text is cleaned before it goes into an
    // exception.
    const QString detail = scrubbed(result.detail, key);
    if (result.status == Status::Denied)
        throw Error(with_detail(QStringLiteral("无法保存 API Key：系统凭据存储拒绝了访问。API Key 未保存。"), detail));
    throw Error(with_detail(QStringLiteral("无法保存 API Key：无法使用系统凭据存储。API Key 未保存。"), detail));
}

void KeychainCredentialStore::delete_api_key()
{
    const CredentialOutcome result = delete_credential(target_of(m_service));
    // Only a refusal is reported. Every other status returns normally, so a normal return does not
    // prove that a key was there.
    if (result.status == CredentialOutcome::Status::Denied) {
        throw Error(
            with_detail(QStringLiteral("无法删除系统凭据存储中的 API Key：访问被拒绝。"), result.detail.trimmed()));
    }
}

std::optional<QString> KeychainCredentialStore::read_key_origin()
{
    const CredentialOutcome result = read_credential(target_of(m_service, API_KEY_ORIGIN_ENTRY));
    // As with the key itself, any failure reads as "no origin known".
    if (result.status != CredentialOutcome::Status::Done)
        return std::nullopt;
    return result.secret;
}

void KeychainCredentialStore::write_key_origin(const QString& origin)
{
    const QString target = target_of(m_service, API_KEY_ORIGIN_ENTRY);
    if (origin.isEmpty()) {
        // An empty origin removes the entry instead of storing an empty one. The outcome is
        // ignored, so clearing never throws, while a failed write below does.
        delete_credential(target);
        return;
    }
    const CredentialOutcome result = write_credential(target, QString::fromLatin1(API_KEY_ORIGIN_ENTRY), origin);
    // Throws for every failure, refusal included, with one message. The key is a separate
    // credential and is left as it was.
    if (result.status != CredentialOutcome::Status::Done)
        throw Error(
            with_detail(QStringLiteral("无法在系统凭据存储中记下 API Key 所属的服务地址。"), result.detail.trimmed()));
}

}  // namespace zorvane
