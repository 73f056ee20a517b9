// Envelope opening: any bytes, read as the JSON of one history item, go through
// the same steps the chat view takes to show it. Nothing may crash; a result is
// either the text or an error, never both empty on failure.
#include "fuzz/client/fuzzsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QString me = QString::fromLatin1(FuzzKeys::kUsername);
    const QString device = QString::fromLatin1(FuzzKeys::kDeviceId);
    if (document.isObject()) {
        const QJsonObject item = document.object();
        const ChatCrypto::DecryptedMessage opened = ChatCrypto::decryptPayload(item, me, device);
        if (!opened.ok && opened.error.isEmpty())
            std::abort(); // a failure must say why
        QString error;
        ChatCrypto::decryptMessageText(item, me, device, &error);
        ChatCrypto::parseWrappedKeys(item.value(QStringLiteral("recipientKeys")).toArray());
    } else if (document.isArray()) {
        // A key list as the service sends it: wrapping a message key for it.
        ChatCrypto::parseWrappedKeys(document.array());
        ChatCrypto::EncryptedMessage message;
        QJsonArray wrapped;
        ChatCrypto::wrapKeyForDevices(document.array(), QByteArray(32, 'k'), message, wrapped);
    }
    return 0;
}
