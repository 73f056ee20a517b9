// Known devices against the real local service, behind a proxy that plays a
// service adding devices of its own to bob's key list: alice's conversation
// says so with the device's fingerprint, and once bob is verified nothing
// goes out to a changed device set until she clicks "Send anyway".
#include "app/startup.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"
#include "tests/support/isolatedappdata.h"
#include "tests/support/rewritingproxy.h"
#include "tests/ui/windowdriver.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/heldsendbar.h"
#include "ui/chat/notsentbar.h"
#include "ui/chat/verifydialog.h"
#include "ui/settings/preferencepages.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

constexpr int kEnglish = 1;
const QString kPassword = QStringLiteral("correct horse battery");
const QByteArray kBobKeysPath = "/api/chat/public-key/bob";
const QByteArray kSendPath = "/api/chat/send";

QJsonObject device(const QString& id, const QString& name, const QString& key)
{
    return {{QStringLiteral("deviceId"), id}, {QStringLiteral("deviceName"), name}, {QStringLiteral("publicKey"), key}};
}

QString freshPublicKey() { return ChatCrypto::generateKeyPair() ? ChatCrypto::loadPublicKey() : QString(); }

} // namespace

class TestTrustService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aLyingServiceIsSeen();
    void anOwnListInjectionHolds();

private:
    bool signIn(const QString& username, bool createAccount);
    bool openConversationWith(const QString& peer);
    // The texts the message list reads aloud.
    QStringList spokenRows() const;
    // From now on bob's key list carries these devices besides his own (the
    // service registers them: its key list and its check of sends agree).
    void inject(const QJsonArray& extra);

    ServiceProcess service_;
    std::unique_ptr<RewritingProxy> proxy_;
    std::unique_ptr<IsolatedAppData> home_;
    std::unique_ptr<MainWindow> window_;
    WindowParts w_;
    QString laptopKey_;
    QString intruderKey_;
    QString secondIntruderKey_;
    QString phoneKey_;
    QString frankKey_;
    QString ownIntruderKey_;
};

void TestTrustService::initTestCase()
{
    Startup::setApplicationIdentity();
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    proxy_ = std::make_unique<RewritingProxy>(service_.baseUrl());
    QVERIFY(proxy_->listen());
    qputenv("KESTRUNE_SERVICE_URL", proxy_->origin().toUtf8());
    home_ = std::make_unique<IsolatedAppData>();
    QVERIFY(home_->isValid());
    // bob's laptop and the keys the lying service hands out, made before
    // alice's own pair so that hers is hers alone.
    laptopKey_ = freshPublicKey();
    intruderKey_ = freshPublicKey();
    secondIntruderKey_ = freshPublicKey();
    phoneKey_ = freshPublicKey(); // alice's phone, registered later
    frankKey_ = freshPublicKey();
    ownIntruderKey_ = freshPublicKey(); // what the service slips into erin's own list
    QVERIFY(!ownIntruderKey_.isEmpty());
    IsolatedAppData::wipe();
    ServiceClient bob(service_.baseUrl());
    QVERIFY(bob.signUpAndIn(QStringLiteral("bob")));
    QCOMPARE(bob.postJson(QStringLiteral("/api/chat/device-key"),
                          device(QStringLiteral("bob-laptop"), QStringLiteral("Laptop"), laptopKey_))
                 .status,
             200);
    window_ = std::make_unique<MainWindow>(kEnglish);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    w_ = WindowParts(*window_);
}

void TestTrustService::cleanupTestCase()
{
    window_.reset();
    home_.reset();
}

bool TestTrustService::signIn(const QString& username, bool createAccount)
{
    return WindowDriver::signIn(*window_, w_, username, kPassword, createAccount);
}

bool TestTrustService::openConversationWith(const QString& peer)
{
    return WindowDriver::openConversationWith(*window_, w_, peer);
}

QStringList TestTrustService::spokenRows() const
{
    QStringList texts;
    for (int i = 0; i < w_.messageList->count(); ++i)
        texts.append(w_.messageList->rows().index(i).data(Qt::AccessibleTextRole).toString());
    return texts;
}

void TestTrustService::inject(const QJsonArray& extra)
{
    // Registered behind bob's back, so that the service's own check of a
    // send's sealed set tells the same lie as its key list.
    ServiceClient service(service_.baseUrl());
    QVERIFY(service.login(QStringLiteral("bob")).status == 200);
    for (const QJsonValue& entry : extra) {
        const QJsonObject device = entry.toObject();
        QCOMPARE(
            service
                .postJson(QStringLiteral("/api/chat/device-key"),
                          QJsonObject{{QStringLiteral("deviceId"), device.value(QStringLiteral("deviceId"))},
                                      {QStringLiteral("deviceName"), device.value(QStringLiteral("deviceName"))},
                                      {QStringLiteral("publicKey"), device.value(QStringLiteral("publicKeyBase64"))}})
                .status,
            200);
    }
}

void TestTrustService::aLyingServiceIsSeen()
{
    MessageBoxes::Recorder boxes;
    QVERIFY(signIn(QStringLiteral("alice"), true));
    auto* page = qobject_cast<ChatPage*>(w_.chatPage);
    ChatSession& session = window_->chatSession();

    // First contact: bob's laptop is pinned without a word.
    QVERIFY(openConversationWith(QStringLiteral("bob")));
    QTRY_VERIFY(session.trust().knows(QStringLiteral("bob")));
    QCOMPARE(session.contactDevices(QStringLiteral("bob")).size(), 1);
    QVERIFY(session.trust().contact(QStringLiteral("bob")).notices.isEmpty());
    QCOMPARE(page->trustButton->text(), QStringLiteral("Not verified"));

    // The service slips a device of its own into bob's list: the next send
    // shows it in the conversation with its fingerprint.
    inject({QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("intruder")},
                        {QStringLiteral("deviceName"), QStringLiteral("Laptop 2")},
                        {QStringLiteral("publicKeyBase64"), intruderKey_}}});
    const QString intruderShort = ChatCrypto::keyFingerprint(ChatCrypto::decodeBase64(intruderKey_));
    const QString notice = QStringLiteral("bob has a new device: Laptop 2 · ") + intruderShort;
    w_.msgInput->setText(QStringLiteral("hello bob"));
    QTest::keyClick(w_.msgInput, Qt::Key_Return);
    QTRY_COMPARE(proxy_->requestsTo("POST", kSendPath).size(), 1);
    QTRY_VERIFY(w_.msgInput->text().isEmpty()); // the service has it
    QTRY_VERIFY2(spokenRows().contains(notice), qPrintable(spokenRows().join(" | ")));
    QVERIFY(boxes.shown().isEmpty());

    // Verified in the dialog: the exact two devices shown are recorded.
    VerifyDialog* dialog = page->openVerifyDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(!session.safetyNumber(QStringLiteral("bob")).isEmpty());
    QTest::mouseClick(dialog->markButton, Qt::LeftButton);
    QCOMPARE(session.verification(QStringLiteral("bob")), TrustStore::Verification::Verified);
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    QCOMPARE(page->trustButton->text(), QStringLiteral("✓ Verified"));

    // One more device: the text is held and nothing is posted.
    inject({QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("intruder")},
                        {QStringLiteral("deviceName"), QStringLiteral("Laptop 2")},
                        {QStringLiteral("publicKeyBase64"), intruderKey_}},
            QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("intruder-2")},
                        {QStringLiteral("publicKeyBase64"), secondIntruderKey_}}});
    proxy_->clearRequests();
    w_.msgInput->setText(QStringLiteral("the door code is 4711"));
    QTest::keyClick(w_.msgInput, Qt::Key_Return);
    QTRY_VERIFY(page->heldBar->isVisible());
    const qsizetype listsAsked = proxy_->requestsTo("GET", kBobKeysPath).size();
    QVERIFY(listsAsked >= 1);
    QVERIFY(proxy_->requestsTo("POST", kSendPath).isEmpty());
    // Named by name and fingerprint, never by the raw id.
    QVERIFY(page->heldBar->heldChanges->text().contains(
        QStringLiteral("bob has a new device: Unnamed device · ")
        + ChatCrypto::keyFingerprint(ChatCrypto::decodeBase64(secondIntruderKey_))));
    QCOMPARE(page->trustButton->text(), QStringLiteral("⚠ Devices changed"));
    // The message stays in the conversation, not sent, and the field is free.
    QVERIFY(w_.msgInput->text().isEmpty());
    // One bar speaks for it: the not-sent bar, with its Retry and Delete, stays away.
    QVERIFY(page->notSentBar->isHidden());
    // A retry (after a restart, say) holds it again.
    QCOMPARE(session.heldSends(QStringLiteral("bob")).size(), 1);
    QVERIFY(session.outbox().retry(session.heldSends(QStringLiteral("bob")).first().clientMessageId));
    QTRY_COMPARE(proxy_->requestsTo("GET", kBobKeysPath).size(), listsAsked + 1);
    QTRY_VERIFY(page->heldBar->isVisible());
    QVERIFY(proxy_->requestsTo("POST", kSendPath).isEmpty());
    // "Verify again" opens the dialog; closing it sends nothing either.
    QTest::mouseClick(page->heldBar->verifyAgainButton, Qt::LeftButton);
    dialog = page->openVerifyDialog();
    QVERIFY(dialog && dialog->isVisible());
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    QVERIFY(proxy_->requestsTo("POST", kSendPath).isEmpty());

    // "Send anyway": the text goes out, sealed for exactly the devices listed now.
    QTest::mouseClick(page->heldBar->sendAnywayButton, Qt::LeftButton);
    QTRY_COMPARE(proxy_->requestsTo("POST", kSendPath).size(), 1);
    const QJsonObject body = proxy_->requestsTo("POST", kSendPath).first().json().object();
    QStringList sealedFor;
    for (const QJsonValue& entry : body.value(QStringLiteral("recipientKeys")).toArray())
        sealedFor.append(entry.toObject().value(QStringLiteral("deviceId")).toString());
    sealedFor.sort();
    QCOMPARE(sealedFor,
             (QStringList{QStringLiteral("bob-laptop"), QStringLiteral("intruder"), QStringLiteral("intruder-2")}));
    QCOMPARE(session.verification(QStringLiteral("bob")), TrustStore::Verification::NotVerified);
    QTRY_VERIFY(w_.msgInput->text().isEmpty());
    QVERIFY(!page->heldBar->isVisible());
    QCOMPARE(page->trustButton->text(), QStringLiteral("Not verified"));
    QVERIFY(boxes.shown().isEmpty());

    // Meanwhile a device is added to alice's account elsewhere.
    ServiceClient elsewhere(service_.baseUrl());
    QCOMPARE(elsewhere.login(QStringLiteral("alice"), kPassword).status, 200);
    QCOMPARE(elsewhere
                 .postJson(QStringLiteral("/api/chat/device-key"),
                           device(QStringLiteral("alice-phone"), QStringLiteral("Phone"), phoneKey_))
                 .status,
             200);

    // After a restart the notices are still there, read from the trust file.
    window_.reset();
    window_ = std::make_unique<MainWindow>(kEnglish);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    w_ = WindowParts(*window_);
    QVERIFY(signIn(QStringLiteral("alice"), false));
    QVERIFY(openConversationWith(QStringLiteral("bob")));
    QTRY_VERIFY2(spokenRows().contains(notice), qPrintable(spokenRows().join(" | ")));
    QVERIFY(spokenRows().contains(QStringLiteral("bob has a new device: intruder-2 · ")
                                  + ChatCrypto::keyFingerprint(ChatCrypto::decodeBase64(secondIntruderKey_))));

    // The phone is new to this installation: the footer and the Security page say so.
    const QString phoneShort = ChatCrypto::keyFingerprint(ChatCrypto::decodeBase64(phoneKey_));
    QTRY_COMPARE(w_.myStatus->text(), QStringLiteral("⚠ New device"));
    QVERIFY(w_.myStatus->toolTip().startsWith(QStringLiteral("New device on your account: Phone · ") + phoneShort
                                              + QStringLiteral(", first seen ")));
    QTest::mouseClick(w_.railSettingsButton, Qt::LeftButton);
    SecurityPage* security = window_->settings()->securityPage;
    window_->settings()->selectSection(2);
    QTRY_VERIFY(security->securityOwnNotices->isVisible());
    QCOMPARE(security->securityOwnNotices->findChild<QLabel*>(QStringLiteral("securityOwnNotice"))->text(),
             w_.myStatus->toolTip());
    QCOMPARE(security->securityTrustText->text().left(21), QStringLiteral("Verified contacts: 0."));

    // Not alice's phone after all: removed, its warning goes at once, its
    // session ends, and it gets nothing more.
    QTest::mouseClick(security->viewDevicesBtn, Qt::LeftButton);
    QPushButton* remove = nullptr;
    QTRY_VERIFY(remove = [&]() -> QPushButton* {
        for (QPushButton* button : security->securityDevices->findChildren<QPushButton*>("securityRemoveDevice"))
            if (button->property("deviceId").toString() == QLatin1String("alice-phone"))
                return button;
        return nullptr;
    }());
    QTRY_VERIFY(remove->isEnabled());
    boxes.setAnswer(true);
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_COMPARE(w_.myStatus->text(), QStringLiteral("● Online"));
    QTRY_VERIFY(window_->chatSession().ownKnownDevices().size() == 1);
    QCOMPARE(elsewhere.get(QStringLiteral("/api/chat/device-keys/me")).status, 401);
    proxy_->clearRequests();
    QVERIFY(openConversationWith(QStringLiteral("bob")));
    w_.msgInput->setText(QStringLiteral("only for my own devices"));
    QTest::keyClick(w_.msgInput, Qt::Key_Return);
    QTRY_COMPARE(proxy_->requestsTo("POST", kSendPath).size(), 1);
    QStringList ownCopies;
    for (const QJsonValue& entry :
         proxy_->requestsTo("POST", kSendPath).first().json().object().value(QStringLiteral("senderKeys")).toArray())
        ownCopies.append(entry.toObject().value(QStringLiteral("deviceId")).toString());
    QCOMPARE(ownCopies, QStringList{window_->chatSession().deviceId()});
}

// The other half of the safety number: a device the service adds to erin's
// own list holds her send to verified frank exactly like one of his; a key
// his list names twice does not.
void TestTrustService::anOwnListInjectionHolds()
{
    MessageBoxes::Recorder boxes;
    ServiceClient frank(service_.baseUrl());
    QVERIFY(frank.signUpAndIn(QStringLiteral("frank")));
    QCOMPARE(frank
                 .postJson(QStringLiteral("/api/chat/device-key"),
                           device(QStringLiteral("frank-desk"), QStringLiteral("Desk"), frankKey_))
                 .status,
             200);
    window_.reset();
    proxy_->setRewrite({});
    window_ = std::make_unique<MainWindow>(kEnglish);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    w_ = WindowParts(*window_);
    QVERIFY(signIn(QStringLiteral("erin"), true));
    auto* page = qobject_cast<ChatPage*>(w_.chatPage);
    ChatSession& session = window_->chatSession();
    QVERIFY(openConversationWith(QStringLiteral("frank")));
    QTRY_VERIFY(session.trust().knows(QStringLiteral("frank")));
    QTRY_VERIFY(session.trust().ownKnown() && !session.ownKnownDevices().isEmpty());
    VerifyDialog* dialog = page->openVerifyDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(!session.safetyNumber(QStringLiteral("frank")).isEmpty());
    QTest::mouseClick(dialog->markButton, Qt::LeftButton);
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    QCOMPARE(session.verification(QStringLiteral("frank")), TrustStore::Verification::Verified);

    // From here on the service lies about both lists.
    const QByteArray frankPath = "/api/chat/public-key/frank";
    const QByteArray ownPath = "/api/chat/device-keys/me";
    bool injectOwn = false;
    proxy_->setRewrite([&](const FakeHttpServer::Request& request, FakeHttpServer::Reply& reply) {
        const bool own = request.path() == ownPath;
        if (request.method != "GET" || reply.status != 200 || (request.path() != frankPath && !(own && injectOwn)))
            return;
        QJsonDocument document = QJsonDocument::fromJson(reply.body);
        QJsonArray keys = document.isArray() ? document.array() : document.object().value("keys").toArray();
        if (own) {
            keys.append(QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("x-7f3e")},
                                    {QStringLiteral("publicKeyBase64"), ownIntruderKey_}});
        } else {
            // frank's desk once more, under its id in capitals.
            QJsonObject again = keys.first().toObject();
            again.insert(QStringLiteral("deviceId"), QStringLiteral("FRANK-DESK"));
            keys.append(again);
        }
        QJsonObject body = document.isObject() ? document.object() : QJsonObject();
        body.insert(QStringLiteral("keys"), keys);
        reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    });

    // A key named twice is no change: the text goes.
    proxy_->clearRequests();
    w_.msgInput->setText(QStringLiteral("first"));
    QTest::keyClick(w_.msgInput, Qt::Key_Return);
    QTRY_COMPARE(proxy_->requestsTo("POST", kSendPath).size(), 1);
    QCOMPARE(session.verification(QStringLiteral("frank")), TrustStore::Verification::Verified);
    QVERIFY(!page->heldBar->isVisible());

    // A device of the service's own on erin's account: both next texts are held, under one bar.
    injectOwn = true;
    session.refreshOwnDevices();
    QTRY_COMPARE(session.ownKnownDevices().size(), 2);
    QCOMPARE(session.verification(QStringLiteral("frank")), TrustStore::Verification::Changed);
    for (const QString& text : {QStringLiteral("the door code is 4711"), QStringLiteral("and the alarm 0815")}) {
        w_.msgInput->setText(text);
        QTest::keyClick(w_.msgInput, Qt::Key_Return);
        QTRY_VERIFY(w_.msgInput->text().isEmpty());
    }
    QTRY_COMPARE(session.heldSends(QStringLiteral("frank")).size(), 2);
    QCOMPARE(proxy_->requestsTo("POST", kSendPath).size(), 1);
    QCOMPARE(page->findChildren<HeldSendBar*>().size(), 1);
    QVERIFY(page->heldBar->isVisible());
    QCOMPARE(page->heldBar->heldText->text(),
             QStringLiteral("Not sent: your own devices changed since you verified frank. 2 messages are waiting."));
    const QString intruderShort = ChatCrypto::keyFingerprint(ChatCrypto::decodeBase64(ownIntruderKey_));
    QCOMPARE(page->heldBar->heldChanges->text(),
             QStringLiteral("Your account has a new device: Unnamed device · ") + intruderShort);

    // "Verify again", then "Mark as verified": both go, and the bar with them.
    QTest::mouseClick(page->heldBar->verifyAgainButton, Qt::LeftButton);
    dialog = page->openVerifyDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->verifyState->text(), QStringLiteral("Your own devices changed since you verified frank."));
    // The device new since the last verification is marked, by name and not by id.
    QStringList names;
    for (const QLabel* name : dialog->findChildren<QLabel*>(QStringLiteral("verifyDeviceName")))
        names.append(name->text());
    QVERIFY2(names.contains(QStringLiteral("Unnamed device · ") + intruderShort
                            + QStringLiteral(" · New since you verified")),
             qPrintable(names.join(" | ")));
    QTest::mouseClick(dialog->markButton, Qt::LeftButton);
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    QTRY_COMPARE(proxy_->requestsTo("POST", kSendPath).size(), 3);
    QTRY_VERIFY(session.heldSends(QStringLiteral("frank")).isEmpty());
    QVERIFY(!page->heldBar->isVisible());
    QVERIFY(page->notSentBar->isHidden());
    QVERIFY(boxes.shown().isEmpty());
    proxy_->setRewrite({});
}

QTEST_MAIN(TestTrustService)
#include "test_trust_service.moc"
