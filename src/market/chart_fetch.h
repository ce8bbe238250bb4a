#pragma once

#include "models/records.h"

#include <QList>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>

namespace zorvane {

class QuoteService;

namespace detail {

// One refresh of the chart: the minute bars and, when asked, a real-time quote. Emits
// exactly one of its two signals, carrying the generation it was given.
class ChartFetchWorker : public QThread {
    Q_OBJECT

public:
    ChartFetchWorker(std::shared_ptr<QuoteService> service, Holding holding, int generation, bool fetch_quote = true,
                     QObject* parent = nullptr);

    int generation() const { return m_generation; }

signals:
    void finished_ok(const QList<zorvane::MinuteBar>& bars, double prev_close,
                     const std::optional<zorvane::Quote>& quote, int generation);
    void finished_err(const QString& message, int generation);

protected:
    void run() override;

private:
    std::optional<Quote> quote_of_holding() const;

    std::shared_ptr<QuoteService> m_service;
    Holding m_holding;
    int m_generation;
    bool m_fetch_quote;
};

}  // namespace detail

}  // namespace zorvane
