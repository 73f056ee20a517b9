// Messages typed in a real window while the local service is down: each shows
// at once as sending, nothing asks the user anything, and once the service is
// back (the same process restarted on its data) they arrive exactly once each,
// in the order typed; quitting says how many wait, and a quit before their
// keys could be had loses none: the next sign-in sends each once.
#include "app/startup.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"
#include "tests/support/isolatedappdata.h"
#include "tests/ui/windowdriver.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/offlinebar.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
constexpr int kEnglish = 1;
// A real service restarted: generous, as every wait ends as soon as its condition holds.
constexpr int kWaitMs = 20000;
// How often the test looks for a modal window while the window works on its own.
constexpr int kModalLookMs = 20;
const QString kPassword = QStringLiteral("correct horse battery");
const QString kSending = QStringLiteral("Sending…");
} // namespace

class TestOutboxWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedWhileDownArrivesOnceInOrder();
    void aQuitWhileDownLosesNothing();

private:
    // The texts the message list reads aloud.
    QStringList spokenRows() const;
    int rowsSending() const;
    // Which of `texts` the rows hold, in the order of the rows.
    QStringList shownInOrder(const QStringList& texts) const;

    ServiceProcess service_;
    std::unique_ptr<IsolatedAppData> home_;
    std::unique_ptr<ServiceClient> bob_;
    std::unique_ptr<MainWindow> window_;
    WindowParts w_;
};

void TestOutboxWindow::initTestCase()
{
    Startup::setApplicationIdentity();
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    // Restarted on the same port, the service is where the window left it.
    service_.setListenAddress(QStringLiteral("127.0.0.1:%1").arg(service_.baseUrl().port()));
    qputenv("KESTRUNE_SERVICE_URL", service_.baseUrlString().toUtf8());
    home_ = std::make_unique<IsolatedAppData>();
    QVERIFY(home_->isValid());

    // bob's one device, its key made before alice's own pair so that hers is hers alone.
    QVERIFY(ChatCrypto::generateKeyPair());
    const QString bobKey = ChatCrypto::loadPublicKey();
    IsolatedAppData::wipe();
    bob_ = std::make_unique<ServiceClient>(service_.baseUrl());
    QVERIFY(bob_->signUpAndIn(QStringLiteral("bob")));
    QCOMPARE(bob_->postJson(QStringLiteral("/api/chat/device-key"),
                            {{QStringLiteral("deviceId"), QStringLiteral("bob-laptop")},
                             {QStringLiteral("deviceName"), QStringLiteral("Laptop")},
                             {QStringLiteral("publicKey"), bobKey}})
                 .status,
             200);

    window_ = std::make_unique<MainWindow>(kEnglish);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    w_ = WindowParts(*window_);
    QVERIFY(WindowDriver::signIn(*window_, w_, QStringLiteral("alice"), kPassword, true));
    QVERIFY(WindowDriver::openConversationWith(*window_, w_, QStringLiteral("bob")));
}

void TestOutboxWindow::cleanupTestCase()
{
    window_.reset();
    home_.reset();
    if (service_.isRunning())
        QVERIFY(service_.stop());
}

QStringList TestOutboxWindow::spokenRows() const
{
    QStringList texts;
    for (int i = 0; i < w_.messageList->count(); ++i)
        texts.append(w_.messageList->rows().index(i).data(Qt::AccessibleTextRole).toString());
    return texts;
}

int TestOutboxWindow::rowsSending() const { return int(spokenRows().filter(kSending).size()); }

QStringList TestOutboxWindow::shownInOrder(const QStringList& texts) const
{
    QStringList order;
    for (const QString& row : spokenRows()) {
        for (const QString& text : texts) {
            if (row.contains(text))
                order.append(text);
        }
    }
    return order;
}

void TestOutboxWindow::typedWhileDownArrivesOnceInOrder()
{
    MessageBoxes::Recorder boxes;
    int modalSeen = 0;
    QTimer modalWatch;
    connect(&modalWatch, &QTimer::timeout, this, [&modalSeen] {
        if (QApplication::activeModalWidget())
            ++modalSeen;
    });
    modalWatch.start(kModalLookMs);

    QVERIFY(service_.stop());
    // A poll finds nobody: the window says it is offline.
    QVERIFY(QMetaObject::invokeMethod(window_.get(), "refreshData"));
    auto* page = window_->findChild<ChatPage*>();
    QTRY_VERIFY_WITH_TIMEOUT(page->offlineBar->isVisible(), kWaitMs);

    const QStringList typed{QStringLiteral("first of three"), QStringLiteral("second of three"),
                            QStringLiteral("third of three")};
    for (const QString& text : typed) {
        w_.msgInput->setText(text);
        QTest::keyClick(w_.msgInput, Qt::Key_Return);
        // The field is free for the next one at once.
        QCOMPARE(w_.msgInput->text(), QString());
    }
    QTRY_COMPARE_WITH_TIMEOUT(rowsSending(), 3, kWaitMs);
    QCOMPARE(shownInOrder(typed), typed);
    // Closing says how many wait and when they go; cancelled, the window stays.
    boxes.setAnswer(false);
    window_->close();
    QCOMPARE(boxes.asked().size(), 1);
    QCOMPARE(boxes.asked().first().text,
             QStringLiteral("3 messages are waiting to be sent. They will go the next time Kestrune starts."));
    QVERIFY(window_->isVisible());
    boxes.clear();
    boxes.setAnswer(true);

    QVERIFY2(service_.start(service_.dataDir()), qPrintable(service_.errorString()));
    QTest::mouseClick(page->offlineBar->retryNowButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page->offlineBar->isVisible(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rowsSending(), 0, kWaitMs);

    const QJsonArray stored = bob_->get(QStringLiteral("/api/chat/history/alice")).array();
    QCOMPARE(stored.size(), typed.size());
    QStringList senders;
    for (const QJsonValue& item : stored)
        senders.append(item.toObject().value(QStringLiteral("from")).toString());
    QCOMPARE(senders, QStringList(typed.size(), QStringLiteral("alice")));
    // Each one's row is there once, now stored, in the order typed.
    QCOMPARE(shownInOrder(typed), typed);
    QCOMPARE(modalSeen, 0);
    QVERIFY(boxes.shown().isEmpty());
    QVERIFY(boxes.asked().isEmpty());
}

void TestOutboxWindow::aQuitWhileDownLosesNothing()
{
    MessageBoxes::Recorder boxes;
    QVERIFY(service_.stop());
    const QString text = QStringLiteral("typed just before the quit");
    w_.msgInput->setText(text);
    QTest::keyClick(w_.msgInput, Qt::Key_Return);
    // bob's keys cannot be had: nothing is sealed for him yet.
    QTRY_COMPARE_WITH_TIMEOUT(rowsSending(), 1, kWaitMs);
    window_->close();
    QCOMPARE(boxes.asked().size(), 1);
    QCOMPARE(boxes.asked().first().text,
             QStringLiteral("One message is waiting to be sent. It will go the next time Kestrune starts."));
    window_.reset();

    // The next start, with the service back: signed in, it goes once.
    QVERIFY2(service_.start(service_.dataDir()), qPrintable(service_.errorString()));
    window_ = std::make_unique<MainWindow>(kEnglish);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    w_ = WindowParts(*window_);
    QVERIFY(WindowDriver::signIn(*window_, w_, QStringLiteral("alice"), kPassword, false));
    QTRY_COMPARE_WITH_TIMEOUT(window_->chatSession().outbox().waitingCount(), 0, kWaitMs);
    QStringList texts;
    for (const QJsonValue& item : bob_->get(QStringLiteral("/api/chat/history/alice")).array())
        texts.append(item.toObject().value(QStringLiteral("text")).toString());
    // What bob's history holds is sealed: the count of messages tells it went once.
    QCOMPARE(texts.size(), 4);
    QVERIFY(WindowDriver::openConversationWith(*window_, w_, QStringLiteral("bob")));
    QTRY_COMPARE_WITH_TIMEOUT(shownInOrder({text}), QStringList{text}, kWaitMs);
}

QTEST_MAIN(TestOutboxWindow)
#include "test_outbox_window.moc"
