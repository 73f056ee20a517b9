// The service client's reply handling: the bytes are the answer to one call
// (which call, the status, how the body arrives), served by a network manager
// that answers in memory. Every call must end in at most one of its signals, and
// nothing may crash.
//
// Input layout: byte 0 picks the call, byte 1 the status, byte 2 the delivery
// (chunk size, whether the body is blown up past the size limit, whether the
// announced length lies); the rest is the body.
#include "api/apiclient.h"
#include "fuzz/client/fuzzsupport.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

constexpr std::array<int, 16> kStatuses{200, 201, 204, 206, 301, 302, 303, 307, 308, 400, 401, 404, 409, 413, 500, 0};
constexpr qint64 kBlownUpBytes = ApiClient::kReplyLimit + 4096;
constexpr qint64 kBlownUpChunkBytes = 16 * 1024;
constexpr int kHeaderBytes = 3;
constexpr int kMaxEventRounds = 64;
constexpr int kParseWaitMs = 5000;
constexpr int kParseSliceMs = 10;

struct Answer
{
    int status = 200;
    int chunk = 0; // 0: all at once
    bool blowUp = false;
    bool lyingLength = false;
    QByteArray body;
};

// A reply that hands its body over in chunks from the event loop, as a socket would.
class MemoryReply : public QNetworkReply
{
public:
    MemoryReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, const Answer& answer,
                QObject* parent)
        : QNetworkReply(parent), answer(answer)
    {
        body = answer.body;
        if (answer.blowUp) {
            if (body.isEmpty())
                body = " ";
            body = body.repeated(int(kBlownUpBytes / body.size()) + 1);
        }
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (answer.status != 0) {
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
            const qint64 announced = answer.lyingLength ? 3 : body.size();
            setHeader(QNetworkRequest::ContentLengthHeader, announced);
        }
        QTimer::singleShot(0, this, [this]() { deliver(); });
    }

    void abort() override
    {
        if (isFinished())
            return;
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        finish();
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return arrived - taken + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, arrived - taken);
        memcpy(data, body.constData() + taken, size_t(count));
        taken += count;
        return count;
    }

private:
    void deliver()
    {
        if (answer.status == 0) {
            setError(ConnectionRefusedError, QStringLiteral("Connection refused"));
            finish();
            return;
        }
        if (answer.status >= 400)
            setError(answer.status == 404 ? ContentNotFoundError : ProtocolInvalidOperationError,
                     QStringLiteral("Error transferring - server replied: %1").arg(answer.status));
        emit metaDataChanged();
        const qint64 total = body.size();
        // A blown-up body comes in socket-sized pieces, a small one byte by byte if so chosen.
        qint64 step = qMax<qint64>(total, 1);
        if (answer.blowUp)
            step = (answer.chunk + 1) * kBlownUpChunkBytes;
        else if (answer.chunk > 0)
            step = answer.chunk;
        while (!isFinished() && arrived < total) {
            arrived = qMin(total, arrived + step);
            emit readyRead();
        }
        if (!isFinished())
            finish();
    }

    void finish()
    {
        setFinished(true);
        if (error() != NoError)
            emit errorOccurred(error());
        emit finished();
    }

    Answer answer;
    QByteArray body;
    qint64 arrived = 0;
    qint64 taken = 0;
};

class MemoryNetwork : public QNetworkAccessManager
{
public:
    Answer next;
    int open = 0;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoing) override
    {
        if (outgoing)
            outgoing->readAll(); // the request body, multipart uploads included, is consumed like a socket would
        auto* reply = new MemoryReply(op, request, next, this);
        ++open;
        connect(reply, &QObject::destroyed, this, [this]() { --open; });
        return reply;
    }
};

using FuzzCall = std::function<void(ApiClient&)>;

QString uploadFile()
{
    static const QString path = [] {
        const QString file = FuzzSupport::scratchHome().filePath(QStringLiteral("upload.png"));
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write("\x89PNG\r\n\x1a\n");
        return file;
    }();
    return path;
}

int emitted = 0;

const std::array<FuzzCall, 20>& calls()
{
    static const std::array<FuzzCall, 20> table{
        [](ApiClient& a) { a.login(QStringLiteral("alice"), QStringLiteral("pw"), true); },
        [](ApiClient& a) { a.registerAccount(QStringLiteral("alice"), QStringLiteral("pw")); },
        [](ApiClient& a) { a.logout(); },
        [](ApiClient& a) { a.fetchMe(); },
        [](ApiClient& a) { a.searchUsers(QStringLiteral("al")); },
        [](ApiClient& a) { a.updateProfile(QString(), QStringLiteral("bio"), [](bool, const QString&) {}); },
        [](ApiClient& a) { a.uploadAvatar(uploadFile()); },
        [](ApiClient& a) { a.fetchConversations(); },
        [](ApiClient& a) { a.fetchHistory(QStringLiteral("bob")); },
        [](ApiClient& a) { a.registerDeviceKey(QStringLiteral("KEY")); },
        [](ApiClient& a) { a.fetchMyDeviceKeys(); },
        [](ApiClient& a) { a.fetchUserPublicKeys(QStringLiteral("bob")); },
        [](ApiClient& a) { a.sendMessage(QStringLiteral("bob"), QStringLiteral("hi")); },
        [](ApiClient& a) { a.fetchServers(); },
        [](ApiClient& a) { a.fetchServer(QStringLiteral("g1")); },
        [](ApiClient& a) { a.createServer(QStringLiteral("Kod"), QString()); },
        [](ApiClient& a) { a.uploadServerIcon(QStringLiteral("g1"), uploadFile()); },
        [](ApiClient& a) {
            a.sendMessage(QStringLiteral("bob"), QStringLiteral("c"), QStringLiteral("i"), QStringLiteral("k"),
                          QStringLiteral("s"), QJsonArray(), QJsonArray());
        },
        // The outbox's post and the sealer's keys answer their caller alone: each answer counts.
        [](ApiClient& a) {
            a.postEnvelope(QStringLiteral("9f86d081884c7d659a2feaa0c55ad015"),
                           QJsonObject{{QStringLiteral("to"), QStringLiteral("bob")}}, &a,
                           ApiClient::PostAnswer{[](const QJsonObject&) { ++emitted; },
                                                 [](const QJsonArray&, const QJsonArray&) { ++emitted; },
                                                 [](const Failure&) { ++emitted; }});
        },
        [](ApiClient& a) {
            a.fetchUserPublicKeys(QStringLiteral("bob"), &a,
                                  ApiClient::KeysAnswer{[](const QJsonArray&, const QString&) { ++emitted; },
                                                        [](const Failure&) { ++emitted; }});
        },
    };
    return table;
}

MemoryNetwork* network = nullptr;
ApiClient* client = nullptr;

template <typename... Args> void countEmissions(void (ApiClient::*signal)(Args...))
{
    QObject::connect(client, signal, client, [](Args...) { ++emitted; });
}

void countEveryEmission()
{
    countEmissions(&ApiClient::loginSucceeded);
    countEmissions(&ApiClient::loginFailed);
    countEmissions(&ApiClient::registerSucceeded);
    countEmissions(&ApiClient::registerFailed);
    countEmissions(&ApiClient::meLoaded);
    countEmissions(&ApiClient::meFailed);
    countEmissions(&ApiClient::searchLoaded);
    countEmissions(&ApiClient::searchFailed);
    countEmissions(&ApiClient::conversationsLoaded);
    countEmissions(&ApiClient::conversationsFailed);
    countEmissions(&ApiClient::historyLoaded);
    countEmissions(&ApiClient::historyFailed);
    countEmissions(&ApiClient::deviceKeyRegistered);
    countEmissions(&ApiClient::deviceKeyRegisterFailed);
    countEmissions(&ApiClient::myDeviceKeysLoaded);
    countEmissions(&ApiClient::myDeviceKeysFailed);
    countEmissions(&ApiClient::userPublicKeysLoaded);
    countEmissions(&ApiClient::userPublicKeysFailed);
    countEmissions(&ApiClient::messageSent);
    countEmissions(&ApiClient::messageSendFailed);
    countEmissions(&ApiClient::avatarUploaded);
    countEmissions(&ApiClient::serversLoaded);
    countEmissions(&ApiClient::serverLoaded);
    countEmissions(&ApiClient::serverCreated);
    countEmissions(&ApiClient::serverIconUploaded);
    countEmissions(&ApiClient::serversFailed);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::setUp(argc, argv);
    network = new MemoryNetwork;
    client = new ApiClient(network);
    countEveryEmission();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeaderBytes)
        return 0;
    Answer answer;
    answer.status = kStatuses[data[1] % kStatuses.size()];
    // Bits 0-4: the chunk size; 5 and 6 together: a body blown up past the limit (one
    // input in four); 7: an announced length that lies.
    answer.chunk = data[2] & 0x1f;
    answer.blowUp = (data[2] & 0x60) == 0x60;
    answer.lyingLength = (data[2] & 0x80) != 0;
    answer.body = QByteArray(reinterpret_cast<const char*>(data + kHeaderBytes), qsizetype(size - kHeaderBytes));
    network->next = answer;

    emitted = 0;
    calls()[data[0] % calls().size()](*client);
    for (int round = 0; round < kMaxEventRounds && network->open > 0; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A large answer is parsed on the client's worker and reported from there.
    const QDeadlineTimer parsed(kParseWaitMs);
    while (client->parsingAnswers() && !parsed.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kParseSliceMs);
    if (network->open > 0 || client->parsingAnswers() || emitted > 1)
        std::abort(); // a reply left unhandled, or one call reported twice
    return 0;
}
