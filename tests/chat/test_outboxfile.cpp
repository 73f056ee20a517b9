// The outbox on disk: sealed envelopes only, never a plain text; a round
// trip; an entry that does not read whole is left out; a link is refused.
#include "chat/outboxfile.h"
#include "crypto/chatcrypto.h"
#include "tests/support/isolatedappdata.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

// Qt Test runs initTestCase before the other slots, and sealed depends on that: it encrypts for
// the device put into devices_ there. The slots share one folder, so each asks for the path of a
// different account name.
class TestOutboxFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void holdsNoPlainText();
    void entriesThatDoNotReadAreLeftOut_data();
    void entriesThatDoNotReadAreLeftOut();
    void aLinkIsNeitherReadNorWritten();

private:
    OutboxFile::Pending sealed(const QString& text) const;

    IsolatedAppData appData_;
    QTemporaryDir folder_;
    // Holds one device once initTestCase has run. sealed passes it both as the recipient's list
    // and as the sender's, so both sets of keys in an envelope are made for this device.
    QJsonArray devices_;
};

namespace {
// Plain ASCII with nothing in it that JSON would escape, so if the text were written as it stands,
// a byte search of the file would find it.
const QString kSecret = QStringLiteral("the door code is 4711, do not tell carol");
}

void TestOutboxFile::initTestCase()
{
    QVERIFY(appData_.isValid() && folder_.isValid());
    QString error;
    // The pair has to exist before its public half is loaded below. A failure here fails
    // initTestCase, and Qt Test then skips the remaining test slots instead of running them
    // without a key.
    QVERIFY2(ChatCrypto::generateKeyPair(&error), qPrintable(error));
    devices_ = QJsonArray{QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("laptop")},
                                      {QStringLiteral("publicKeyBase64"), ChatCrypto::loadPublicKey()}}};
}

// Builds a complete entry around a really encrypted text. The same client message id goes into the
// entry and its envelope.
OutboxFile::Pending TestOutboxFile::sealed(const QString& text) const
{
    const ChatCrypto::EncryptedMessage message = ChatCrypto::encryptForDevices(text, devices_, devices_);
    OutboxFile::Pending pending;
    pending.clientMessageId = OutboxFile::newClientMessageId();
    pending.peer = QStringLiteral("bob");
    // A fixed UTC time without a fraction of a second leaves nothing for a text format to round,
    // so the loaded entry can be compared for equality.
    pending.createdAt = QDateTime(QDate(2026, 12, 18), QTime(9, 30), Qt::UTC);
    pending.envelope = QJsonObject{{QStringLiteral("to"), QStringLiteral("bob")},
                                   {QStringLiteral("encrypted"), true},
                                   {QStringLiteral("text"), message.text},
                                   {QStringLiteral("iv"), message.iv},
                                   {QStringLiteral("recipientKeys"), message.recipientKeys},
                                   {QStringLiteral("senderKeys"), message.senderKeys},
                                   {QStringLiteral("clientMessageId"), pending.clientMessageId}};
    pending.sealedFor = QStringList{QStringLiteral("laptop 0a1b")};
    return pending;
}

void TestOutboxFile::holdsNoPlainText()
{
    const QList<OutboxFile::Pending> pending{sealed(kSecret), sealed(QStringLiteral("second"))};
    QVERIFY(pending.first().clientMessageId != pending.last().clientMessageId);
    const QString path = OutboxFile::path(folder_.path(), QStringLiteral("Alice"));
    QVERIFY(OutboxFile::save(path, pending));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(!content.contains(kSecret.toUtf8()));
    QVERIFY(!content.contains("4711"));
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    const OutboxFile::Loaded loaded = OutboxFile::load(path);
    QCOMPARE(loaded.state, AccountFile::State::Read);
    QCOMPARE(loaded.pending, pending);
    // What comes back still opens on this device: nothing was lost on the way.
    QString error;
    QCOMPARE(ChatCrypto::decryptMessageText(loaded.pending.first().envelope, QStringLiteral("alice"),
                                            QStringLiteral("laptop"), &error),
             kSecret);
}

void TestOutboxFile::entriesThatDoNotReadAreLeftOut_data()
{
    QTest::addColumn<QString>("damage"); // what is done to the second entry
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("read");
    QTest::newRow("nothing") << QString() << int(AccountFile::State::Read) << 2;
    QTest::newRow("the flag as the number the client posts")
        << QStringLiteral("flag as 1") << int(AccountFile::State::Read) << 2;
    QTest::newRow("a plain text envelope") << QStringLiteral("plain") << int(AccountFile::State::Damaged) << 1;
    QTest::newRow("no client id") << QStringLiteral("id") << int(AccountFile::State::Damaged) << 1;
    QTest::newRow("no peer") << QStringLiteral("peer") << int(AccountFile::State::Damaged) << 1;
    QTest::newRow("not JSON") << QStringLiteral("cut") << int(AccountFile::State::Damaged) << 0;
}

void TestOutboxFile::entriesThatDoNotReadAreLeftOut()
{
    QFETCH(QString, damage);
    QFETCH(int, state);
    QFETCH(int, read);
    // Only the second entry is ever altered; the first is the control that must come through
    // unchanged.
    QList<OutboxFile::Pending> pending{sealed(QStringLiteral("one")), sealed(QStringLiteral("two"))};
    OutboxFile::Pending& second = pending.last();
    if (damage == QLatin1String("plain"))
        second.envelope = QJsonObject{{QStringLiteral("to"), QStringLiteral("bob")},
                                      {QStringLiteral("encrypted"), false},
                                      {QStringLiteral("text"), QStringLiteral("two")}};
    else if (damage == QLatin1String("flag as 1"))
        second.envelope.insert(QStringLiteral("encrypted"), 1);
    else if (damage == QLatin1String("id"))
        second.clientMessageId.clear();
    else if (damage == QLatin1String("peer"))
        second.peer.clear();
    // Field damage is done before this call and ends up in well-formed JSON. The cut is made on
    // the finished bytes, since no entry could express it.
    QByteArray content = OutboxFile::toJson(pending);
    if (damage == QLatin1String("cut"))
        content.chop(content.size() / 2);
    const QString path = OutboxFile::path(folder_.path(), QStringLiteral("damaged"));
    QFile file(path);
    // Each row writes to the same path, so the tail of a longer earlier row must not stay behind.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // Closing flushes the bytes, which load needs because it opens the file by its path.
    file.close();

    const OutboxFile::Loaded loaded = OutboxFile::load(path);
    QCOMPARE(int(loaded.state), state);
    QCOMPARE(int(loaded.pending.size()), read);
    // The cut row loads an empty list, and first() must not be called on one.
    if (read > 0)
        QCOMPARE(loaded.pending.first(), pending.first());
}

void TestOutboxFile::aLinkIsNeitherReadNorWritten()
{
    const QString target = folder_.filePath(QStringLiteral("elsewhere.json"));
    QVERIFY(OutboxFile::save(target, {sealed(QStringLiteral("one"))}));
    const QString path = OutboxFile::path(folder_.path(), QStringLiteral("linked"));
    QVERIFY(QFile::link(target, path));
    QCOMPARE(OutboxFile::load(path).state, AccountFile::State::Refused);
    QVERIFY(!OutboxFile::save(path, {}));
    QCOMPARE(OutboxFile::load(target).pending.size(), 1); // the target is untouched
}

QTEST_GUILESS_MAIN(TestOutboxFile)
#include "test_outboxfile.moc"
