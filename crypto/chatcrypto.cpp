#include "chatcrypto.h"

namespace ChatCrypto {

QString encodeBase64(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64());
}

} // namespace ChatCrypto
