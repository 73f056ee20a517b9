#pragma once

// What the client fuzz targets share: one application object, the standard
// paths in test mode below a scratch home, and the fixed key pair in the store.

#include "chatcrypto.h"
#include "fuzzkeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace FuzzSupport {

inline void setUp(int* argc, char*** argv)
{
    // The key store and the device identifier go below this scratch home, removed at exit.
    static QTemporaryDir home;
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
