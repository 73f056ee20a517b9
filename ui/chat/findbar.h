#pragma once

#include "ui/texts.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// Over the history while finding in the open conversation: the words to
// find, how many messages' matches there are and which one is shown, and
// the ways to the next (older) and previous (newer) match. Enter and F3 go
// to the next, Shift+Enter and Shift+F3 to the previous, Escape closes.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(QWidget* parent = nullptr);

    void retranslate(Language language);
    // Shows the bar with the keyboard in its field, the words typed before selected.
    void open();
    // `current` of `total` (counted from 1); none found says so; nothing typed says nothing.
    void showCount(int current, int total);

    QLineEdit* findInput = nullptr;
    QLabel* findCount = nullptr;
    QPushButton* findPrevious = nullptr;
    QPushButton* findNext = nullptr;
    QPushButton* findClose = nullptr;

signals:
    void queryChanged(const QString& query);
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Language language_ = Language::Swedish;
    int shownCurrent_ = 0;
    int shownTotal_ = 0;
};
