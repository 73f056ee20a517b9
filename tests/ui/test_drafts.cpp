// Drafts in the window: a conversation with one shows "Draft: …" as its
// preview; with Save drafts on they are back after a restart (a new window on
// the same data home), sealed on disk; off, they are gone and so is the file.
#include "chat/draftfile.h"
#include "chat/preferences.h"
#include "tests/ui/chatwindowfixture.h"
#include "ui/chat/chatpage.h"

#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QTest>

#include <memory>

using namespace ChatWindowTest;

namespace {
constexpr int kEnglish = 1;
const QString kMe = QStringLiteral("alice");
const QString kSecret = QStringLiteral("code 4711"); // short: the preview shows it whole

QJsonArray twoConversations()
{
    return {QJsonObject{{"peer", "bob"}, {"text", "hi"}}, QJsonObject{{"peer", "carol"}, {"text", "hello"}}};
}

// Every text of the list row of `row`.
QStringList rowTexts(QListWidget* list, int row)
{
    QStringList texts;
    if (QWidget* widget = list->itemWidget(list->item(row))) {
        for (const QLabel* label : widget->findChildren<QLabel*>())
            texts.append(label->text());
    }
    return texts;
}

QString draftPath() { return DraftFile::path(ChatCrypto::appDataDirectory(), kMe); }
} // namespace

class TestDrafts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        userData_ = std::make_unique<IsolatedAppData>();
        QVERIFY(userData_->isValid());
        myKey_ = storedKeyPair();
    }
    void cleanup() { QSettings().remove(Preferences::keyOf(Preferences::Switch::SaveDrafts)); }
    void keptAcrossARestart_data();
    void keptAcrossARestart();

private:
    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair myKey_;
};

void TestDrafts::keptAcrossARestart_data()
{
    QTest::addColumn<bool>("saveDrafts");     // the switch at sign-in
    QTest::addColumn<bool>("switchedOff");    // turned off while signed in
    QTest::addColumn<bool>("backAfterwards"); // the draft is there after the restart
    QTest::newRow("Save drafts on") << true << false << true;
    QTest::newRow("Save drafts off") << false << false << false;
    QTest::newRow("switched off while signed in") << true << true << false;
}

void TestDrafts::keptAcrossARestart()
{
    QFETCH(bool, saveDrafts);
    QFETCH(bool, switchedOff);
    QFETCH(bool, backAfterwards);
    QSettings().setValue(Preferences::keyOf(Preferences::Switch::SaveDrafts), saveDrafts);
    QFile::remove(draftPath());
    {
        SignedInWindow f;
        QVERIFY(f.start(kEnglish, kMe, myKey_.publicBase64));
        emit f.w.api->conversationsLoaded(twoConversations());
        f.clickItem(f.w.dmList, 0);
        f.w.msgInput->setText(kSecret);
        // Away from bob: his row shows the draft, and it comes back on return.
        f.clickItem(f.w.dmList, 1);
        QCOMPARE(f.w.msgInput->text(), QString());
        QVERIFY2(rowTexts(f.w.dmList, 0).contains(QStringLiteral("Draft: ") + kSecret),
                 qPrintable(rowTexts(f.w.dmList, 0).join(u'|')));
        QVERIFY(!rowTexts(f.w.dmList, 1).join(u'|').contains(QStringLiteral("Draft: ")));
        f.clickItem(f.w.dmList, 0);
        QCOMPARE(f.w.msgInput->text(), kSecret);
        f.clickItem(f.w.dmList, 1);
        if (switchedOff) {
            qobject_cast<ChatPage*>(f.w.chatPage)->writeDrafts();
            QVERIFY(QFile::exists(draftPath()));
            f.window->preferences().set(Preferences::Switch::SaveDrafts, false);
            QVERIFY(!QFile::exists(draftPath())); // at once, not at the next write
        }
        QVERIFY(f.settle());
    }
    // The window is gone: what is on disk is sealed, or there is nothing.
    QCOMPARE(QFile::exists(draftPath()), backAfterwards);
    if (backAfterwards) {
        QFile file(draftPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains(kSecret.toUtf8()));
        QVERIFY(!bytes.contains("4711"));
    }

    SignedInWindow again;
    QVERIFY(again.start(kEnglish, kMe, myKey_.publicBase64));
    emit again.w.api->conversationsLoaded(twoConversations());
    QCOMPARE(rowTexts(again.w.dmList, 0).contains(QStringLiteral("Draft: ") + kSecret), backAfterwards);
    again.clickItem(again.w.dmList, 0);
    QCOMPARE(again.w.msgInput->text(), backAfterwards ? kSecret : QString());
    QVERIFY(again.settle());
}

QTEST_MAIN(TestDrafts)
#include "test_drafts.moc"
