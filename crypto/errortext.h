#pragma once

// How the operations of this library hand back a failure: the caller's error
// text (when given) is replaced; on success it is left as it was.

#include "crypto/chatcrypto.h"

#include <QString>

namespace ChatCrypto::Detail {

inline void setError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

// For messages that must not hide an earlier, more specific one.
inline void setErrorIfEmpty(QString* error, const QString& message)
{
    if (error && error->isEmpty())
        *error = message;
}

// `message` ends in %1, which takes the oldest queued OpenSSL error.
inline void setOpenSslError(QString* error, const char* message)
{
    const QString libraryText = openSslErrorText();
    setError(error, QString::fromLatin1(message).arg(libraryText));
}

} // namespace ChatCrypto::Detail
