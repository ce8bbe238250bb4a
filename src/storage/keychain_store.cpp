// The desktop credential store on Linux: the Secret Service through QtKeychain.

#include "storage/credential_store.h"

#include "models/errors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace zorvane {
namespace {

enum class Outcome { Done, Failed, NoAnswer };

struct JobResult {
    Outcome outcome = Outcome::NoAnswer;
    QKeychain::Error error = QKeychain::NoError;
    QString detail;
    QString data;
};

// Jobs that outlived their wait. QtKeychain runs one job at a time, so while such a job
// is pending every later job would queue behind it and never start.
int g_stale_jobs = 0;

bool keychain_usable()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && g_stale_jobs == 0;
}

// Runs one job to its end or to the watchdog. The job is never deleted here: a backend
// may still call back into it, so one that did not answer deletes itself whenever it
// finishes.
JobResult run_job(QKeychain::Job* job, int timeout_ms, const char* entry = API_KEY_ENTRY)
{
    JobResult result;
    if (!keychain_usable()) {
        delete job;  // never started, so nothing refers to it
        return result;
    }
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // the key never goes into a plain settings file
    job->setKey(QString::fromLatin1(entry));

    QEventLoop loop;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        result.error = done->error();
        result.outcome = result.error == QKeychain::NoError ? Outcome::Done : Outcome::Failed;
        result.detail = done->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            result.data = read->textData();
        loop.quit();
    });
    job->start();
    watchdog.start(timeout_ms);
    // Input stays queued while we wait, so a click cannot re-enter the caller.
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (result.outcome == Outcome::NoAnswer) {
        ++g_stale_jobs;
        QObject::connect(job, &QObject::destroyed, QCoreApplication::instance(), [] { --g_stale_jobs; });
    }
    return result;
}

// Backend texts never hold the secret, but nothing the key went through is shown unchecked.
QString scrubbed(QString text, const QString& key)
{
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("***"));
    return text.trimmed();
}

QString with_detail(const QString& message, const QString& detail)
{
    return detail.isEmpty() ? message : message + u'\n' + detail;
}

bool is_access_denial(QKeychain::Error error)
{
    return error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser;
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString& service, int timeout_ms)
    : m_service(service), m_timeout_ms(timeout_ms)
{
}

std::optional<QString> KeychainCredentialStore::read_api_key()
{
    const JobResult result = run_job(new QKeychain::ReadPasswordJob(m_service), m_timeout_ms);
    // A missing entry, a locked keyring and a store that cannot be reached all read as
    // "no entry": the caller then falls back to what else it has.
    if (result.outcome != Outcome::Done)
        return std::nullopt;
    return result.data;
}

void KeychainCredentialStore::write_api_key(const QString& key)
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setTextData(key);
    const JobResult result = run_job(job, m_timeout_ms);
    switch (result.outcome) {
    case Outcome::Done:
        return;
    case Outcome::NoAnswer:
        throw Error(
            QStringLiteral("无法保存 API Key：系统凭据存储没有响应（密钥环可能已锁定，"
                           "或正在等待解锁）。API Key 未保存。"));
    case Outcome::Failed:
        break;
    }
    const QString detail = scrubbed(result.detail, key);
    if (is_access_denial(result.error))
        throw Error(with_detail(QStringLiteral("无法保存 API Key：系统凭据存储拒绝了访问。API Key 未保存。"), detail));
    throw Error(with_detail(QStringLiteral("无法保存 API Key：无法使用系统凭据存储。API Key 未保存。"), detail));
}

void KeychainCredentialStore::delete_api_key()
{
    const JobResult result = run_job(new QKeychain::DeletePasswordJob(m_service), m_timeout_ms);
    if (result.outcome != Outcome::Failed || result.error == QKeychain::EntryNotFound)
        return;
    // A store that cannot be reached holds no key this program could read either; only
    // an entry that is there but may not be removed is worth stopping for.
    if (is_access_denial(result.error) || result.error == QKeychain::CouldNotDeleteEntry) {
        throw Error(
            with_detail(QStringLiteral("无法删除系统凭据存储中的 API Key：访问被拒绝。"), result.detail.trimmed()));
    }
}

std::optional<QString> KeychainCredentialStore::read_key_origin()
{
    const JobResult result = run_job(new QKeychain::ReadPasswordJob(m_service), m_timeout_ms, API_KEY_ORIGIN_ENTRY);
    if (result.outcome != Outcome::Done)
        return std::nullopt;
    return result.data;
}

void KeychainCredentialStore::write_key_origin(const QString& origin)
{
    if (origin.isEmpty()) {
        run_job(new QKeychain::DeletePasswordJob(m_service), m_timeout_ms, API_KEY_ORIGIN_ENTRY);
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setTextData(origin);
    const JobResult result = run_job(job, m_timeout_ms, API_KEY_ORIGIN_ENTRY);
    if (result.outcome != Outcome::Done)
        throw Error(
            with_detail(QStringLiteral("无法在系统凭据存储中记下 API Key 所属的服务地址。"), result.detail.trimmed()));
}

}  // namespace zorvane
