// The installation's RSA-2048 key pair, kept as two Base64 files in the
// per-user application data directory. The one-shot calls read the files
// again every time; DeviceKeyHolder keeps the parsed private key of a session.

#include "base/ownerfile.h"
#include "base/plainfile.h"
#include "base/privatefolder.h"
#include "crypto/chatcrypto.h"
#include "crypto/errortext.h"
#include "crypto/opensslholders.h"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace ChatCrypto {

using namespace Detail;

namespace {

constexpr int RsaModulusBits = 2048;
// A Base64 RSA-2048 key is under 2 KB; anything far larger is not a key file.
constexpr qint64 MaxKeyFileBytes = 64 * 1024;
const char* const RefusedPathText = "Refusing to use %1: it is a link or not a regular file.";

QString refusedPathText(const QString& path) { return QString::fromLatin1(RefusedPathText).arg(path); }
const QString PrivateKeyFileName = QStringLiteral("chat_private_key.b64");
const QString PublicKeyFileName = QStringLiteral("chat_public_key.b64");

// The pair in use; empty for the installation's first one.
QString& keySetInUse()
{
    static QString name;
    return name;
}

QString keyFilePath(const QString& fileName, const QString& keySet)
{
    QString ignored;
    const QString directory = appDataDirectory(&ignored);
    if (directory.isEmpty())
        return {};
    if (keySet.isEmpty())
        return QDir(directory).filePath(fileName);
    const QFileInfo name(fileName);
    return QDir(directory).filePath(name.completeBaseName() + QLatin1Char('_') + keySet + QLatin1Char('.')
                                    + name.suffix());
}

QString keyFilePath(const QString& fileName) { return keyFilePath(fileName, keySetInUse()); }

// The public key needs no protection, but like the private key it is
// replaced in one step so that an interrupted write cannot truncate it.
bool writePublicFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

using FileWriter = bool (*)(const QString&, const QByteArray&);

struct KeyFileKind
{
    QString path;
    const char* emptyText;
    const char* noPathText;
    const char* writeFailedText; // %1 is the file path
    FileWriter write;
};

bool saveKey(const KeyFileKind& kind, const QString& base64, QString* error)
{
    const QString trimmed = base64.trimmed();
    if (trimmed.isEmpty()) {
        setError(error, QString::fromLatin1(kind.emptyText));
        return false;
    }
    if (kind.path.isEmpty()) {
        setErrorIfEmpty(error, QString::fromLatin1(kind.noPathText));
        return false;
    }
    if (PlainFile::inspect(kind.path) == PlainFile::State::Refused) {
        setError(error, refusedPathText(kind.path));
        return false;
    }
    if (!kind.write(kind.path, trimmed.toUtf8())) {
        setError(error, QString::fromLatin1(kind.writeFailedText).arg(kind.path));
        return false;
    }
    return true;
}

QString loadKey(const QString& path, const char* noPathText, QString* error)
{
    if (path.isEmpty()) {
        setErrorIfEmpty(error, QString::fromLatin1(noPathText));
        return {};
    }
    return QString::fromUtf8(readKeyFile(path, error));
}

// DER through one of OpenSSL's i2d functions: length query, then encoding.
template <typename Encoder> QByteArray encodeDer(Encoder encode, const EVP_PKEY* key)
{
    const int length = encode(key, nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    unsigned char* cursor = bytes(der);
    if (encode(key, &cursor) != length)
        return {};
    return der;
}

PKeyPtr generateRsaKey(QString* error)
{
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    if (!ctx) {
        setOpenSslError(error, "Could not create RSA keygen context: %1");
        return nullptr;
    }
    if (EVP_PKEY_keygen_init(ctx.get()) <= 0) {
        setOpenSslError(error, "RSA keygen init failed: %1");
        return nullptr;
    }
    // The public exponent stays at the library default, 65537.
    if (EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), RsaModulusBits) <= 0) {
        setOpenSslError(error, "RSA keygen bits failed: %1");
        return nullptr;
    }
    EVP_PKEY* generated = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &generated) <= 0) {
        setOpenSslError(error, "RSA keygen failed: %1");
        return nullptr;
    }
    return PKeyPtr(generated);
}

} // namespace

QString appDataDirectory(QString* error)
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (location.isEmpty()) {
        setError(error, QStringLiteral("AppData path is empty."));
        return {};
    }
    // The user's alone (0700 on Unix), also when an older version made it wider.
    if (!PrivateFolder::ensure(location)) {
        setError(error, QStringLiteral("Could not create app data directory: %1").arg(location));
        return {};
    }
    return QDir(location).absolutePath();
}

QString privateKeyPath() { return keyFilePath(PrivateKeyFileName); }

QString publicKeyPath() { return keyFilePath(PublicKeyFileName); }

void useKeySet(const QString& keySet) { keySetInUse() = keySet; }

const QString& keySet() { return keySetInUse(); }

QString privateKeyPath(const QString& keySet) { return keyFilePath(PrivateKeyFileName, keySet); }

QString publicKeyPath(const QString& keySet) { return keyFilePath(PublicKeyFileName, keySet); }

bool savePrivateKey(const QString& base64, QString* error)
{
    return saveKey({privateKeyPath(), "Private key is empty.", "Private key path is empty.",
                    "Could not write private key file: %1", &OwnerFile::replace},
                   base64, error);
}

bool savePublicKey(const QString& base64, QString* error)
{
    return saveKey({publicKeyPath(), "Public key is empty.", "Public key path is empty.",
                    "Could not write public key file: %1", &writePublicFile},
                   base64, error);
}

QByteArray readKeyFile(const QString& path, QString* error)
{
    if (PlainFile::inspect(path) == PlainFile::State::Refused) {
        setError(error, refusedPathText(path));
        return {};
    }
    QByteArray content;
    if (!PlainFile::read(path, MaxKeyFileBytes, &content)) {
        setError(error, QStringLiteral("Could not open file: %1").arg(path));
        return {};
    }
    return content.trimmed();
}

QString loadPrivateKey(QString* error) { return loadKey(privateKeyPath(), "Private key path is empty.", error); }

QString loadPublicKey(QString* error) { return loadKey(publicKeyPath(), "Public key path is empty.", error); }

bool generateKeyPair(QString* error)
{
    // Both paths are checked before either file is replaced, so that a refused
    // public key path cannot cost the private key.
    for (const QString& path : {privateKeyPath(), publicKeyPath()}) {
        if (!path.isEmpty() && PlainFile::inspect(path) == PlainFile::State::Refused) {
            setError(error, refusedPathText(path));
            return false;
        }
    }
    QByteArray privateDer;
    QByteArray publicDer;
    {
        const PKeyPtr key = generateRsaKey(error);
        if (!key)
            return false;
        // i2d_PrivateKey writes an RSA key in its own format, PKCS#1 RSAPrivateKey.
        privateDer = encodeDer(i2d_PrivateKey, key.get());
        if (privateDer.isEmpty()) {
            setError(error, QStringLiteral("Could not encode private key."));
            return false;
        }
        publicDer = encodeDer(i2d_PUBKEY, key.get());
        if (publicDer.isEmpty()) {
            setError(error, QStringLiteral("Could not encode public key."));
            return false;
        }
    }

    QString saveError;
    if (!savePrivateKey(encodeBase64(privateDer), &saveError)) {
        setError(error, saveError);
        return false;
    }
    if (!savePublicKey(encodeBase64(publicDer), &saveError)) {
        setError(error, saveError);
        return false;
    }
    return true;
}

bool ensureKeyPair(QString* error)
{
    const QString privatePath = privateKeyPath();
    const QString publicPath = publicKeyPath();
    if (!privatePath.isEmpty() && !publicPath.isEmpty() && PlainFile::inspect(privatePath) == PlainFile::State::Regular
        && PlainFile::inspect(publicPath) == PlainFile::State::Regular)
        return true;
    return generateKeyPair(error);
}

PrivateKey DeviceKeyHolder::current(QString* error)
{
    // Reading the small file is cheap; parsing the key is what is done once.
    // The digest tells a replaced key file from the one already parsed.
    const QString text = loadPrivateKey(error);
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    if (!key_.isNull() && digest == keyDigest_)
        return key_;
    release();
    if (text.isEmpty()) {
        setErrorIfEmpty(error, QStringLiteral("Private key not found."));
        return {};
    }
    QByteArray der = decodeBase64(text, error);
    const ScopedWipe wipeDer(der);
    if (der.isEmpty()) {
        setErrorIfEmpty(error, QStringLiteral("Private key decode failed."));
        return {};
    }
    key_ = PrivateKey::fromDer(der, error);
    if (!key_.isNull())
        keyDigest_ = digest;
    return key_;
}

void DeviceKeyHolder::release()
{
    key_ = PrivateKey();
    keyDigest_.clear();
}

} // namespace ChatCrypto
