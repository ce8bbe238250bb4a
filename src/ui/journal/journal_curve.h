#pragma once

// Line curves over time for the journal: one or more panes stacked, sharing the time axis
// and one cross-hair that reads every pane at the point under the mouse. Used for a day's
// intraday account curve and for the cumulative P&L and market value over the days.
// Painted from scratch on each paint, like the minute chart.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace zorvane {

class JournalCurve : public QWidget {
    Q_OBJECT
public:
    static constexpr int AXIS_W = 70;
    static constexpr int MARGIN = 8;
    static constexpr int LABEL_H = 18;
    static constexpr int PANE_GAP = 10;

    struct Pane {
        QString title;         // drawn at the pane's top left
        QList<double> values;  // one per label
        // How the scale and the cross-hair write a value ("****" in privacy mode).
        std::function<QString(double)> format;
        // Coloured by sign (up/down colours) instead of the neutral line colour.
        bool signed_colour = false;
        // The scale's labels, shorter than `format` ("12.35万"); `format` when empty.
        std::function<QString(double)> axis;
    };

    // A value shortened for the scale: "+12.35万" from ten thousand on, else whole yuan.
    static QString compact_amount(double value, bool with_sign);

    explicit JournalCurve(QWidget* parent = nullptr);

    // `labels`: the time axis (dates or minutes); each pane has as many values.
    void set_data(const QStringList& labels, const QList<Pane>& panes);
    // The text shown while there is nothing to draw.
    void set_empty_text(const QString& text);

    const QStringList& labels() const { return m_labels; }
    qsizetype pane_count() const { return m_panes.size(); }
    // The point under the cross-hair, if any (tests move it with the mouse).
    std::optional<qsizetype> cross_index() const { return m_cross; }
    // Where the value `index` of pane `pane` is drawn.
    QPointF point_of(qsizetype pane, qsizetype index) const;

    QSize sizeHint() const override { return {560, 260}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect pane_rect(qsizetype pane) const;
    double x_of(qsizetype index) const;
    std::pair<double, double> range_of(qsizetype pane) const;

    QStringList m_labels;
    QList<Pane> m_panes;
    QString m_empty_text;
    std::optional<qsizetype> m_cross;
};

}  // namespace zorvane
