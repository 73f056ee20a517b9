/*
 * Shows when the next connection try is due, counting down, and passes on a press of the retry
 * button. showUntil stores the time and starts a one-second timer whose ticks call updateText,
 * which also stops the timer once the bar is hidden.
 */
#include "ui/chat/offlinebar.h"

#include "ui/shell/clock.h"
#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr QMargins kMargins{16, 6, 16, 6};
constexpr int kSpacing = 8;
constexpr int kCountdownMs = 1000;
constexpr qint64 kMsPerSecond = 1000;
} // namespace

using WidgetBuild::makeLabel;

OfflineBar::OfflineBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("offlineBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMargins);
    layout->setSpacing(kSpacing);
    offlineText = makeLabel(QString(), "offlineText", this);
    layout->addWidget(offlineText, 1);
    retryNowButton = new QPushButton(this);
    retryNowButton->setObjectName(QStringLiteral("retryNowButton"));
    retryNowButton->setCursor(Qt::PointingHandCursor);
    layout->addWidget(retryNowButton);
    connect(retryNowButton, &QPushButton::clicked, this, &OfflineBar::retryNowClicked);
    countdown_ = new QTimer(this);
    countdown_->setInterval(kCountdownMs);
    connect(countdown_, &QTimer::timeout, this, &OfflineBar::updateText);
    hide();
}

void OfflineBar::showUntil(const QDateTime& next, Language language)
{
    next_ = next;
    retranslate(language);
    if (isHidden())
        show();
    // A running timer is left alone, so repeated calls do not put off its next tick. One that
    // updateText has just stopped, because the bar was still hidden, starts again here.
    if (!countdown_->isActive())
        countdown_->start();
}

void OfflineBar::retranslate(Language language)
{
    language_ = language;
    retryNowButton->setText(pick(Texts::offlineRetryNow, language_));
    retryNowButton->setAccessibleName(pick(Texts::offlineRetryNow, language_));
    updateText();
}

void OfflineBar::updateText()
{
    if (isHidden() && countdown_->isActive())
        countdown_->stop();
    const qint64 left = next_.isValid() ? Clock::now().msecsTo(next_) : 0;
    // Rounded up to whole seconds: 7200 ms left gives (7200 + 999) / 1000 = 8, and 1 ms still
    // shows 1. At 0, past due or with an invalid time, the other text is used.
    offlineText->setText(left > 0
                             ? pick(Texts::offlineRetrying, language_).arg((left + kMsPerSecond - 1) / kMsPerSecond)
                             : pick(Texts::offlineReconnecting, language_));
    retryNowButton->setAccessibleDescription(offlineText->text());
}
