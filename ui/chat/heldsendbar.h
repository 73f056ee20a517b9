#pragma once

#include "ui/texts.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

// Above the message field while a text to a verified contact is held because
// the contact's devices changed: what changed, and the two ways on ("Send
// anyway", "Verify again"). Nothing is sent from here but by that click.
class HeldSendBar : public QWidget
{
    Q_OBJECT

public:
    explicit HeldSendBar(QWidget* parent = nullptr);

    // Shows the bar for `peer` with one line per change.
    void showFor(const QString& peer, const QStringList& changes, Language language);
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
};
