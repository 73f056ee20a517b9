#pragma once

#include "ui/texts.h"

#include <QDialog>
#include <QString>

class ChatSession;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The "Verify" dialog of a conversation: the safety number the two people
// compare, both accounts' devices with their full fingerprints, and the
// button that records the devices shown as verified (or forgets that). It
// shows what the session knows when it opens and whenever that changes.
class VerifyDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 560;

    VerifyDialog(ChatSession& session, const QString& peer, Language language, QWidget* parent = nullptr);

    const QString& peer() const { return contact_; }
    // Shows the number, the devices and the state as the session knows them now.
    void refresh();

    QLabel* safetyNumber = nullptr;
    QLabel* verifyState = nullptr;
    QPushButton* markButton = nullptr;
    QPushButton* closeButton = nullptr;

private:
    void onMarkClicked();
    void fillDevices(QVBoxLayout* list, const QString& account, bool own);

    ChatSession& session_;
    QString contact_;
    Language language_;
    QLabel* ownHeader_ = nullptr;
    QLabel* peerHeader_ = nullptr;
    QVBoxLayout* ownList_ = nullptr;
    QVBoxLayout* peerList_ = nullptr;
};
