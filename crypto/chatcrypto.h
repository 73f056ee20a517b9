#pragma once

#include <QByteArray>
#include <QString>

// Stateless end-to-end encryption over OpenSSL; filled in with the crypto work.
namespace ChatCrypto {

QString encodeBase64(const QByteArray& data);

} // namespace ChatCrypto
