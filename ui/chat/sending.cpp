// Sending: ask for the recipient's device keys, then seal the text for every
// recipient device and this device and post the envelope. Nothing goes out in
// plain text, and the typed text stays in the field until the service has it.
#include "mainwindow.h"

#include "chatcore.h"
#include "chatcrypto.h"
#include "messageboxes.h"

#include <QLineEdit>

void MainWindow::onSendClicked()
{
    if (!ChatCore::shouldSend(currentPeer, msgInput->text()))
        return;
    pendingText = ChatCore::sendText(msgInput->text());
    api.fetchUserPublicKeys(currentPeer);
}

void MainWindow::onUserPublicKeysLoaded(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey)
{
    const ChatCore::KeysReplyPlan plan = ChatCore::planKeysReply(
        username, keys, legacyPublicKey, currentPeer, pendingText, myDeviceKeys, api.deviceId(), isEnglish());
    switch (plan.action) {
    case ChatCore::KeysReplyPlan::Action::Drop:
        return;
    case ChatCore::KeysReplyPlan::Action::Warn:
        pendingText.clear();
        MessageBoxes::warning(this, plan.warning);
        return;
    case ChatCore::KeysReplyPlan::Action::Encrypt:
        pendingText.clear();
        encryptAndSend(plan.peer, plan.text, plan.recipientKeys, plan.senderKeys);
        return;
    }
}

void MainWindow::encryptAndSend(const QString& peer, const QString& text, const QJsonArray& recipientKeys,
                                const QJsonArray& senderKeys)
{
    const ChatCore::SendPlan plan =
        ChatCore::planSend(peer, ChatCrypto::encryptForDevices(text, recipientKeys, senderKeys), isEnglish());
    if (!plan.ok) {
        MessageBoxes::warning(this, plan.warning);
        return;
    }
    const ChatCore::OutgoingMessage& m = plan.message;
    api.sendMessage(m.to, m.text, m.iv, m.encryptedKey, m.senderEncryptedKey, m.recipientKeys, m.senderKeys);
}

void MainWindow::onUserPublicKeysFailed(const QString&, const QString& message)
{
    pendingText.clear();
    MessageBoxes::warning(this, message);
}

void MainWindow::onMessageSent()
{
    msgInput->clear();
    if (!currentPeer.isEmpty())
        api.fetchHistory(currentPeer);
}

void MainWindow::onMessageSendFailed(const QString& message) { MessageBoxes::warning(this, message); }
