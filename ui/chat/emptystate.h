#pragma once

#include "ui/texts.h"

#include <QWidget>

class QLabel;
class QPushButton;

// The messages view with no conversation open: the welcome card, three hints
// and the button that leads to the search.
class EmptyState : public QWidget
{
    Q_OBJECT

public:
    EmptyState(Language startLanguage, QWidget* parent = nullptr);
    ~EmptyState() override;

    void retranslate(Language language);
    // The line of a new installation of an account that had other devices:
    // older messages were sealed for those and do not open here. Shown for
    // the sign-in that found it out; hidden at sign-out.
    void showNewDeviceNote(bool shown);

    QLabel* newDeviceNote = nullptr;

signals:
    void actionClicked();

private:
    QWidget* makeHintRow(const QString& icon, const QString& text);

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* emptyActionBtn_ = nullptr;
};
