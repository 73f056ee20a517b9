#pragma once

#include "ui/texts.h"

#include <QWidget>

class QLabel;
class QPushButton;

// Above the message field while a message of the open conversation is "Not
// sent": the reason, and "Retry" / "Delete" for that message. A message the
// service refused as it is would be refused again: it offers "Edit" (its
// text back into the field) instead of "Retry", or only "Delete" when its
// text is not known here. Nothing is sent or given up from here but by those
// clicks.
class NotSentBar : public QWidget
{
    Q_OBJECT

public:
    explicit NotSentBar(QWidget* parent = nullptr);

    // What the bar offers besides "Delete".
    enum class Mend { Retry, Edit, None };

    // Shows the bar for the outbox's message `clientMessageId`, with its reason.
    void showFor(const QString& clientMessageId, const QString& reason, Mend mend, Language language);
    void retranslate(Language language);
    const QString& clientMessageId() const { return clientMessageId_; }

    QLabel* notSentText = nullptr;
    QPushButton* retryButton = nullptr;
    QPushButton* editButton = nullptr;
    QPushButton* deleteButton = nullptr;

signals:
    void retryClicked(QString clientMessageId);
    void editClicked(QString clientMessageId);
    void deleteClicked(QString clientMessageId);

private:
    QString clientMessageId_;
    QString reason_;
};
