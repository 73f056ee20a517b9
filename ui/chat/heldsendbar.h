#pragma once

#include "chat/devicetrust.h"
#include "ui/texts.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

// Above the message field while texts to a verified contact are held
// because a device on either side of the safety number changed: one bar for
// all of the conversation's held messages, which side changed and how, and
// the two ways on ("Send anyway", "Verify again"). Nothing is sent from here
// but by that click.
class HeldSendBar : public QWidget
{
    Q_OBJECT

public:
    // What the bar says, computed without a widget.
    struct Content
    {
        bool shown = false;
        QString title;
        QStringList lines; // one per change, by name and fingerprint
    };
    // The bar for `heldCount` messages held for `peer` and the changes that
    // hold them; not shown when nothing is held or nothing holds it.
    static Content content(const QString& peer, const QList<DeviceTrust::HeldChange>& changes, int heldCount,
                           Language language);

    explicit HeldSendBar(QWidget* parent = nullptr);

    // Shows (or hides) the bar as `content` says.
    void showFor(const QString& peer, const QList<DeviceTrust::HeldChange>& changes, int heldCount, Language language);
    void retranslate(Language language);

    QLabel* heldText = nullptr;
    QLabel* heldChanges = nullptr;
    QPushButton* sendAnywayButton = nullptr;
    QPushButton* verifyAgainButton = nullptr;

signals:
    void sendAnywayClicked();
    void verifyAgainClicked();

private:
    QString peer_;
    QList<DeviceTrust::HeldChange> changes_;
    int heldCount_ = 0;
};
