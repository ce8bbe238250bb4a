#pragma once

// The offline simulator as a child process of an integration test: started on a free
// port with a fixed date and seed, ended when the object goes. Header-only because the
// simulator's path is a compile definition of each integration test.

#include "net/endpoints.h"
#include "test_env.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace zorvane::test {

class SimProcess {
public:
    // A Monday, so the day before the simulated one is a Friday.
    static inline const QString DATE = QStringLiteral("2026-11-23");

    explicit SimProcess(const QStringList& args)
    {
        if (zorvane::test::sim_path().isEmpty())
            return;
        m_process.start(zorvane::test::sim_path(),
                        QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--date"), DATE,
                                    QStringLiteral("--seed"), QStringLiteral("7")} +
                            args);
        if (!m_process.waitForStarted(5000))
            return;
        static const QRegularExpression first_line(
            QStringLiteral("^zorvane-sim listening on 127\\.0\\.0\\.1:(\\d+)\\r?\\n"));
        QByteArray out;
        for (int i = 0; i < 50 && !out.contains('\n'); ++i) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
        }
        const auto m = first_line.match(QString::fromUtf8(out));
        if (m.hasMatch())
            m_base = QStringLiteral("http://127.0.0.1:") + m.captured(1);
    }

    ~SimProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
#ifdef _WIN32
        // A console program has no window to be asked to close; it keeps nothing to save.
        m_process.kill();
#else
        m_process.terminate();
#endif
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    QString base() const
    {
        return m_base;
    }

    // Every host role pointed at the simulator, each Eastmoney push host at its own path.
    Endpoints endpoints() const
    {
        Endpoints e = endpoints_at(m_base);
        e.eastmoney_delay = m_base + QStringLiteral("/em-delay");
        e.eastmoney_history = m_base + QStringLiteral("/em-history");
        e.eastmoney_live = m_base + QStringLiteral("/em-live");
        return e;
    }

private:
    QProcess m_process;
    QString m_base;
};

}  // namespace zorvane::test
