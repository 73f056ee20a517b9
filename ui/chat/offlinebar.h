#pragma once

#include "ui/texts.h"

#include <QDateTime>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

// A slim bar over the conversation while the service does not answer the
// polls: when the next try goes ("Offline — retrying in 8 s", counting down),
// "Reconnecting…" while it is on its way, and "Retry now".
class OfflineBar : public QWidget
{
    Q_OBJECT

public:
    explicit OfflineBar(QWidget* parent = nullptr);

    // Offline: the next try goes at `next` (invalid: one is on its way).
    void showUntil(const QDateTime& next, Language language);
    void retranslate(Language language);

    QLabel* offlineText = nullptr;
    QPushButton* retryNowButton = nullptr;

signals:
    void retryNowClicked();

private:
    void updateText();

    QDateTime next_;
    Language language_ = Language::Swedish;
    QTimer* countdown_ = nullptr;
};
