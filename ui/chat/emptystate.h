#pragma once

#include "texts.h"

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

signals:
    void actionClicked();

private:
    QWidget* makeHintRow(const QString& icon, const QString& text);

    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;
    QPushButton* emptyActionBtn = nullptr;
};
