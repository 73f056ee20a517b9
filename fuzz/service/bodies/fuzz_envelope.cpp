// Raw bytes as a send body: parsed, checked as an envelope, and when accepted
// stored and read back the way history readers get it.
#include "service/envelope.h"
#include "service/httpsupport.h"
#include "service/rules.h"
#include "service/service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kestrune::service;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const QSet<QString> kKeptMembers{
    "to", "text", "iv", "encryptedKey", "senderEncryptedKey", "recipientKeys", "senderKeys", "algorithm", "encrypted"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto body = http::parseObject(bytes, nullptr);
    if (!body)
        return 0;
    const EnvelopeCheck check = checkEnvelope(*body);
    if (!check.ok) {
        require(!check.error.isEmpty());
        return 0;
    }
    require(check.error.isEmpty());
    require(!check.to.isEmpty() && normalizeUsername(check.to) == check.to);
    for (auto it = check.stored.begin(); it != check.stored.end(); ++it)
        require(kKeptMembers.contains(it.key()));
    const QJsonValue text = check.stored.value(QStringLiteral("text"));
    require(text.isString() && !text.toString().isEmpty() && text.toString().toUtf8().size() <= kMessageTextMaxBytes);
    require(check.stored.value(QStringLiteral("encrypted")).isBool());
    for (const char* keys : {"recipientKeys", "senderKeys"})
        require(check.stored.value(QLatin1String(keys)).toArray().size() <= kMaxKeyEntries);

    // Stored as the send route stores it; the reader's form carries the
    // service's own members, never the body's.
    MessageRecord message;
    message.id = 7;
    message.from = QStringLiteral("sender");
    message.to = check.to;
    message.createdAt = QStringLiteral("2026-01-01T00:00:00.000Z");
    message.envelope = QJsonDocument(check.stored).toJson(QJsonDocument::Compact);
    const QJsonObject read = messageJson(message);
    require(read.value(QStringLiteral("from")).toString() == message.from);
    require(read.value(QStringLiteral("id")).toString() == QStringLiteral("7"));
    require(read.value(QStringLiteral("text")) == text);
    // The stored form passes the check again unchanged.
    const EnvelopeCheck again = checkEnvelope(check.stored);
    require(again.ok && again.stored == check.stored);
    return 0;
}
