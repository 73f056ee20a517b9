// Prints how long the window takes to rebuild a conversation's history and the
// conversation list from real envelopes for this device, beside the cost of
// opening the same envelopes without any widget. It asserts nothing.
//
// Offscreen unless QT_QPA_PLATFORM says otherwise; the key files, device
// identifier and preferences live in a throw-away home, never in the user's
// own. The service address points at a closed loopback port: the calls the
// window makes on its own fail at once and change nothing.

#include "chatcrypto.h"
#include "serviceitems.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int kHistorySizes[] = {50, 200, 1000};
constexpr int kListSizes[] = {50, 200};
constexpr int kRuns = 3; // each figure is the median of this many runs
const QString kMe = QStringLiteral("alice");
const QString kPeer = QStringLiteral("bob");
const QString kText = QStringLiteral("A message of ordinary length, about as long as a chat line. 👋");
// Messages of one author this far apart never group; a mix of groups and singles.
constexpr qint64 kSecondsApart = 170;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

double medianMs(const std::function<void()>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Deferred deletions of the previous rows, and the list's own layout, before the next run.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A message of the benchmark's text as the service hands it back.
QJsonObject sealed(const QString& from, const QJsonArray& recipients, const QJsonArray& senders, const QDateTime& at)
{
    return sealedItem(from, kText, recipients, senders, at);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    QTemporaryDir settings;
    if (!home.isValid() || !settings.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("KESTRUNE_SERVICE_URL", "http://127.0.0.1:1");

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());

    // The peer's pair first, then this device's, which stays in the key store.
    QString error;
    const bool peerMade = ChatCrypto::generateKeyPair(&error);
    const QString peerPublic = ChatCrypto::loadPublicKey();
    if (!peerMade || !ChatCrypto::generateKeyPair(&error)) {
        out() << "key pair: " << error << Qt::endl;
        return 1;
    }
    const QString myPublic = ChatCrypto::loadPublicKey();
    const QByteArray myPrivateDer = ChatCrypto::decodeBase64(ChatCrypto::loadPrivateKey());

    MainWindow window(1);
    window.show();
    const MainWindow::Widgets w = window.widgets();
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), kMe}});
    w.refreshTimer->stop();
    emit w.api->conversationsLoaded(QJsonArray{QJsonObject{{QStringLiteral("peer"), kPeer}}});
    QListWidget* dmList = w.dmList;
    QTest::mouseClick(dmList->viewport(), Qt::LeftButton, Qt::NoModifier,
                      dmList->visualItemRect(dmList->item(0)).center());
    QCoreApplication::processEvents();
    if (window.state().currentPeer != kPeer) {
        out() << "the chat did not open" << Qt::endl;
        return 1;
    }

    const QString thisDevice = w.api->deviceId();
    const QJsonArray toMe{deviceEntry(thisDevice, myPublic)};
    const QJsonArray toPeer{deviceEntry(QStringLiteral("bob-laptop"), peerPublic)};
    const QDateTime start = QDateTime::currentDateTime().addDays(-2);

    out() << "history rebuild (renderHistory), real envelopes for this device, median of " << kRuns << " runs\n";
    out() << "(rebuild: a reply that differs from the one shown; unchanged: the same reply again)\n";
    out() << "     N   rebuild ms   unchanged ms   decryptPayload x N ms   RSA-OAEP decrypt x N ms   rows\n";
    for (int n : kHistorySizes) {
        QJsonArray items;
        QList<QByteArray> wrapped;
        for (int i = 0; i < n; ++i) {
            const bool mine = (i / 3) % 2 == 1; // runs of three from each side
            const QJsonObject item = mine ? sealed(kMe, toPeer, toMe, start.addSecs(i * kSecondsApart))
                                          : sealed(kPeer, toMe, {}, start.addSecs(i * kSecondsApart));
            items.append(item);
            const QJsonArray copies =
                item.value(mine ? QStringLiteral("senderKeys") : QStringLiteral("recipientKeys")).toArray();
            wrapped.append(
                ChatCrypto::decodeBase64(copies.at(0).toObject().value(QStringLiteral("encryptedKey")).toString()));
        }
        // An empty reply in between makes every run a full rebuild.
        const double rebuild = medianMs([&] {
            emit w.api->historyLoaded(kPeer, QJsonArray());
            emit w.api->historyLoaded(kPeer, items);
        });
        const int rows = w.messageList->count();
        // Every reply arrives freshly parsed, so the comparison with the shown one is a deep one.
        const QJsonArray again = QJsonDocument::fromJson(QJsonDocument(items).toJson()).array();
        const double unchanged = medianMs([&] { emit w.api->historyLoaded(kPeer, again); });
        const double payloads = medianMs([&] {
            for (const QJsonValue& item : std::as_const(items))
                ChatCrypto::decryptPayload(item.toObject(), kMe, thisDevice);
        });
        const double rsa = medianMs([&] {
            for (const QByteArray& key : std::as_const(wrapped))
                ChatCrypto::rsaOaepDecrypt(myPrivateDer, key);
        });
        out() << qSetFieldWidth(6) << n << qSetFieldWidth(13) << QString::number(rebuild, 'f', 1) << qSetFieldWidth(15)
              << QString::number(unchanged, 'f', 2) << qSetFieldWidth(24) << QString::number(payloads, 'f', 1)
              << qSetFieldWidth(26) << QString::number(rsa, 'f', 1) << qSetFieldWidth(7) << rows << qSetFieldWidth(0)
              << "\n";
    }

    out() << "\nconversation list rebuild (onConversationsLoaded), encrypted previews for this device\n";
    out() << "     N   rebuild ms   unchanged ms   decryptPayload x N ms\n";
    for (int n : kListSizes) {
        QJsonArray items;
        for (int i = 0; i < n; ++i) {
            QJsonObject item = sealed(kPeer, toMe, {}, start.addSecs(i * kSecondsApart));
            item.insert(QStringLiteral("peer"), QStringLiteral("user%1").arg(i));
            items.append(item);
        }
        const double rebuild = medianMs([&] {
            emit w.api->conversationsLoaded(QJsonArray());
            emit w.api->conversationsLoaded(items);
        });
        const QJsonArray again = QJsonDocument::fromJson(QJsonDocument(items).toJson()).array();
        const double unchanged = medianMs([&] { emit w.api->conversationsLoaded(again); });
        const double payloads = medianMs([&] {
            for (const QJsonValue& item : std::as_const(items))
                ChatCrypto::decryptPayload(item.toObject(), kMe, thisDevice);
        });
        out() << qSetFieldWidth(6) << n << qSetFieldWidth(13) << QString::number(rebuild, 'f', 1) << qSetFieldWidth(15)
              << QString::number(unchanged, 'f', 2) << qSetFieldWidth(24) << QString::number(payloads, 'f', 1)
              << qSetFieldWidth(0) << "\n";
    }
    out() << Qt::flush;
    return 0;
}
