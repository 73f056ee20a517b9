#pragma once

// What the client fuzz targets share: one application object, the standard
// paths in test mode below a scratch home, and the fixed key pair in the store.

#include "crypto/chatcrypto.h"
#include "fuzz/client/fuzzkeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace FuzzSupport {

// A scratch home, removed at exit: the key store, the device identifier and any
// file a target needs go below it.
inline QTemporaryDir& scratchHome()
{
    static QTemporaryDir home;
    return home;
}

inline void setUp(int* argc, char*** argv)
{
    QTemporaryDir& home = scratchHome();
    if (!home.isValid())
        std::abort();
    qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    static QCoreApplication application(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    if (!ChatCrypto::savePrivateKey(QString::fromLatin1(FuzzKeys::kPrivateKeyBase64))
        || !ChatCrypto::savePublicKey(QString::fromLatin1(FuzzKeys::kPublicKeyBase64)))
        std::abort();
}

} // namespace FuzzSupport
