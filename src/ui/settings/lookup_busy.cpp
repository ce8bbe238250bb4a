#include "ui/settings/lookup_busy.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace zorvane {

QWidget* make_lookup_busy_strip(QWidget* parent, const QString& cancel_tip)
{
    // Shown while lookups run: the window stays usable, and the user may give up waiting.
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("LookupBusy"));
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* spinner = new QProgressBar(strip);
    spinner->setRange(0, 0);  // no end known: the bar just moves
    spinner->setTextVisible(false);
    spinner->setFixedSize(36, 8);
    layout->addWidget(spinner);
    auto* text = new QLabel(QStringLiteral("正在查询股票…"), strip);
    text->setObjectName(QStringLiteral("LookupBusyText"));
    layout->addWidget(text);
    auto* cancel = new QPushButton(QStringLiteral("取消"), strip);
    cancel->setObjectName(QStringLiteral("LookupCancelBtn"));
    cancel->setToolTip(cancel_tip);
    cancel->setAutoDefault(false);
    layout->addWidget(cancel);
    strip->hide();
    return strip;
}

}  // namespace zorvane
