// Base64, RSA-OAEP (SHA-256, MGF1 SHA-256, no label) and AES-256-GCM
// (12-byte IV, 16-byte tag, no additional data) over OpenSSL's EVP interface.

#include "crypto/chatcrypto.h"
#include "crypto/errortext.h"
#include "crypto/opensslholders.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <QStringList>

#include <array>

namespace ChatCrypto {

using namespace Detail;

namespace {

// A key of any other length is refused by both AES functions before a context is made. The tag
// length also fixes the sealed layout: the last 16 bytes are the tag and everything before them is
// ciphertext.
constexpr qsizetype AesKeyLength = 32;
constexpr qsizetype GcmIvLength = 12;
constexpr qsizetype GcmTagLength = 16;
constexpr size_t OpenSslErrorBufferLength = 256;

constexpr int Base64BitsPerChar = 6;
constexpr int BitsPerByte = 8;
constexpr quint32 Base64AccumulatorMask = 0x3fff; // at most 13 pending bits

// Gives the six-bit value of a character of the standard alphabet, or -1 for anything else,
// including '=', '-' and '_'. For example 'a' gives 26 and '9' gives 61.
int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Shared by encryption and decryption: OAEP padding with SHA-256 for both the
// OAEP digest and MGF1.
bool setOaepSha256(EVP_PKEY_CTX* ctx)
{
    // Must run after the encrypt or decrypt init call, because the settings belong to the
    // operation that init starts. The setters report failure with zero or a negative number, so
    // only a positive result counts. Both sides need the same digests, or what one seals the other
    // cannot open.
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0
           && EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0
           && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0;
}

// Tries DER SubjectPublicKeyInfo first, then PEM, and returns null when neither parses, leaving
// the PEM errors queued for the caller to report or clear. It accepts any key type OpenSSL can
// read, so a caller that needs RSA has to check that itself.
PKeyPtr parsePublicKey(const QByteArray& publicKey)
{
    // d2i_PUBKEY moves the pointer it is given past the bytes it read, hence a separate cursor.
    const unsigned char* cursor = bytes(publicKey);
    PKeyPtr key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(publicKey.size())));
    if (key)
        return key;

    // Not DER: the errors of that attempt are dropped so that the message
    // names what went wrong with the PEM attempt.
    ERR_clear_error();
    // The memory BIO reads the caller's bytes in place, so publicKey has to outlive the stream;
    // here both uses end within this function.
    BioPtr stream(BIO_new_mem_buf(publicKey.constData(), static_cast<int>(publicKey.size())));
    if (!stream)
        return nullptr;
    return PKeyPtr(PEM_read_bio_PUBKEY(stream.get(), nullptr, nullptr, nullptr));
}

} // namespace

QString openSslVersion() { return QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)); }

// Takes the oldest entry off the calling thread's OpenSSL error queue. Entries left by an earlier
// call would therefore be reported first, which is why functions that fail without a message clear
// the queue.
QString openSslErrorText()
{
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return QStringLiteral("Unknown OpenSSL error");
    std::array<char, OpenSslErrorBufferLength> buffer{};
    ERR_error_string_n(code, buffer.data(), buffer.size());
    return QString::fromUtf8(buffer.data(), static_cast<qsizetype>(qstrnlen(buffer.data(), buffer.size())));
}

QString encodeBase64(const QByteArray& data) { return QString::fromLatin1(data.toBase64()); }

// Lenient decoder: characters outside the alphabet are skipped and leftover bits at the end are
// dropped. "TWE=" gives 19, 22 and 4; after the second value 12 bits are pending and the top eight
// yield 'M', after the third 10 are pending and yield 'a', and the last two bits are discarded.
QByteArray decodeBase64(const QString& text, QString* error)
{
    const QByteArray input = text.trimmed().toUtf8();
    QByteArray output;
    output.reserve(input.size() * Base64BitsPerChar / BitsPerByte);

    quint32 accumulator = 0;
    int pendingBits = 0;
    for (const char c : input) {
        const int value = base64Value(c);
        if (value < 0)
            continue; // padding, white space, URL-safe characters and the like
        // The mask drops bits already written out, so the accumulator cannot overflow however long
        // the input is.
        accumulator = ((accumulator << Base64BitsPerChar) | static_cast<quint32>(value)) & Base64AccumulatorMask;
        pendingBits += Base64BitsPerChar;
        if (pendingBits >= BitsPerByte) {
            pendingBits -= BitsPerByte;
            output.append(static_cast<char>((accumulator >> pendingBits) & 0xffu));
        }
    }

    // Empty or all-blank text decodes to an empty array without an error. Text that has characters
    // but yields no whole byte, such as "A" or "==", is an error.
    if (output.isEmpty() && !input.isEmpty()) {
        setError(error, QStringLiteral("Invalid base64 data."));
        return {};
    }
    return output;
}

// OAEP with SHA-256 costs 66 bytes of the modulus, so a 2048-bit key takes at most 190 bytes of
// plaintext and longer input fails. The padding is random: sealing the same plaintext twice gives
// different results.
QByteArray rsaOaepEncrypt(const QByteArray& publicKey, const QByteArray& plaintext, QString* error)
{
    PKeyPtr key = parsePublicKey(publicKey);
    if (!key) {
        setOpenSslError(error, "Could not parse public key (tried DER and PEM): %1");
        return {};
    }

    // The context holds its own reference to the key.
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    key.reset();
    if (!ctx) {
        setOpenSslError(error, "Could not create RSA encrypt context: %1");
        return {};
    }

    // With a null output pointer EVP_PKEY_encrypt only reports the space needed. In the second
    // call the same variable goes in as the buffer's capacity and comes back as the number of
    // bytes written.
    size_t outputLength = 0;
    if (EVP_PKEY_encrypt_init(ctx.get()) <= 0 || !setOaepSha256(ctx.get())
        || EVP_PKEY_encrypt(ctx.get(), nullptr, &outputLength, bytes(plaintext), static_cast<size_t>(plaintext.size()))
               <= 0) {
        setOpenSslError(error, "RSA-OAEP size query failed: %1");
        return {};
    }

    QByteArray output(static_cast<qsizetype>(outputLength), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), bytes(output), &outputLength, bytes(plaintext),
                         static_cast<size_t>(plaintext.size()))
        <= 0) {
        setOpenSslError(error, "RSA-OAEP encrypt failed: %1");
        return {};
    }
    output.resize(static_cast<qsizetype>(outputLength));
    return output;
}

namespace {

// RSA-OAEP decryption with a parsed key; every call has its own context, so
// one key may serve several threads at once.
QByteArray rsaOaepDecryptWith(EVP_PKEY* key, const QByteArray& ciphertext, QString* error)
{
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx) {
        setOpenSslError(error, "Could not create RSA context: %1");
        return {};
    }

    // The size query gives an upper bound, not the plaintext's length: for a 2048-bit key it may
    // be 256 although the message key inside has 32 bytes. The real length is known only after the
    // second call.
    size_t bufferLength = 0;
    if (EVP_PKEY_decrypt_init(ctx.get()) <= 0 || !setOaepSha256(ctx.get())
        || EVP_PKEY_decrypt(ctx.get(), nullptr, &bufferLength, bytes(ciphertext),
                            static_cast<size_t>(ciphertext.size()))
               <= 0) {
        setOpenSslError(error, "RSA-OAEP size query failed: %1");
        return {};
    }

    // The plaintext is usually a message key: the working buffer is wiped and
    // only an exact-size copy leaves this function.
    QByteArray buffer(static_cast<qsizetype>(bufferLength), '\0');
    // Declared after buffer so that it is destroyed first and overwrites the bytes while they are
    // still allocated. It also runs on the failure return below.
    const ScopedWipe wipeBuffer(buffer);
    size_t written = bufferLength;
    if (EVP_PKEY_decrypt(ctx.get(), bytes(buffer), &written, bytes(ciphertext), static_cast<size_t>(ciphertext.size()))
        <= 0) {
        setOpenSslError(error, "RSA-OAEP decrypt failed: %1");
        return {};
    }
    // This constructor makes a deep copy. Returning buffer itself could hand out the very bytes
    // that wipeBuffer is about to clear.
    return QByteArray(buffer.constData(), static_cast<qsizetype>(written));
}

PKeyPtr parsePrivateKey(const QByteArray& privateKeyDer, QString* error)
{
    // Detects PKCS#1 RSAPrivateKey and PKCS#8 PrivateKeyInfo; PEM is not tried.
    const unsigned char* cursor = bytes(privateKeyDer);
    PKeyPtr key(d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(privateKeyDer.size())));
    if (!key)
        setOpenSslError(error, "Could not parse private key: %1");
    return key;
}

} // namespace

// Parses the key anew on each call; a PrivateKey made by fromDer keeps the parsed key for repeated
// use.
QByteArray rsaOaepDecrypt(const QByteArray& privateKeyDer, const QByteArray& ciphertext, QString* error)
{
    const PKeyPtr key = parsePrivateKey(privateKeyDer, error);
    if (!key)
        return {};
    return rsaOaepDecryptWith(key.get(), ciphertext, error);
}

// The parsed key is never changed after parsing; OpenSSL frees (and clears)
// its private numbers when the last handle goes.
struct PrivateKey::Data
{
    // Handles reach this through a shared_ptr to const Data, but that const covers the pointer and
    // not the EVP_PKEY behind it. Code that uses the key has to leave it unchanged itself, since
    // several threads may be reading it.
    PKeyPtr key;
};

// When parsing fails the handle comes back empty, with d_ null. Calling decrypt or sign on it is
// allowed and gives an error and an empty result.
PrivateKey PrivateKey::fromDer(const QByteArray& privateKeyDer, QString* error)
{
    PKeyPtr key = parsePrivateKey(privateKeyDer, error);
    PrivateKey handle;
    if (key)
        handle.d_ = std::make_shared<const Data>(Data{std::move(key)});
    return handle;
}

// EVP_PKEY_dup makes a separate key object, not one more reference to the same one. An empty
// handle copies to an empty handle, and a failed duplication also gives an empty one, without any
// error text.
PrivateKey PrivateKey::copy() const
{
    PrivateKey handle;
    if (!d_)
        return handle;
    if (PKeyPtr key{EVP_PKEY_dup(d_->key.get())})
        handle.d_ = std::make_shared<const Data>(Data{std::move(key)});
    return handle;
}

QByteArray PrivateKey::decrypt(const QByteArray& ciphertext, QString* error) const
{
    if (!d_) {
        setError(error, QStringLiteral("Private key not found."));
        return {};
    }
    return rsaOaepDecryptWith(d_->key.get(), ciphertext, error);
}

namespace {

// RSA-PSS with SHA-256, MGF1 with SHA-256 and a salt as long as the hash.
bool setPssSha256(EVP_PKEY_CTX* ctx)
{
    // Needs the context that a digest sign or verify init has filled in. The digest-length salt is
    // 32 bytes here, and verification insists on that length too, so a signature made with another
    // salt length is rejected even if the key matches.
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) > 0
           && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0
           && EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_DIGEST) > 0;
}

} // namespace

// Hashes data with SHA-256 and signs the hash. The salt is random, so signing the same data twice
// gives different signatures; check them with verifySignature, not by comparing bytes.
QByteArray PrivateKey::sign(const QByteArray& data, QString* error) const
{
    if (!d_) {
        setError(error, QStringLiteral("Private key not found."));
        return {};
    }
    const std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>> md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr; // owned by md
    size_t length = 0;
    // The order matters: init fills pctx, setPssSha256 then configures it, and only then is the
    // length asked for with a null signature pointer. A null md stops the chain before it is used.
    if (!md || EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, d_->key.get()) <= 0 || !setPssSha256(pctx)
        || EVP_DigestSign(md.get(), nullptr, &length, bytes(data), size_t(data.size())) <= 0) {
        setError(error, QStringLiteral("Signing failed: %1").arg(openSslErrorText()));
        return {};
    }
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(md.get(), bytes(signature), &length, bytes(data), size_t(data.size())) <= 0) {
        setError(error, QStringLiteral("Signing failed: %1").arg(openSslErrorText()));
        return {};
    }
    signature.truncate(qsizetype(length));
    return signature;
}

// Answers only yes or no: an unreadable key, a key that is not RSA, an empty signature and a
// mismatch all give false, with no text.
bool verifySignature(const QByteArray& publicKey, const QByteArray& data, const QByteArray& signature)
{
    const PKeyPtr key = parsePublicKey(publicKey);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || signature.isEmpty()) {
        ERR_clear_error();
        return false;
    }
    const std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>> md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr; // owned by md
    // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and possibly a negative number for
    // other errors, so the result is compared with 1 and not merely tested for non-zero.
    const bool ok =
        md && EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) > 0 && setPssSha256(pctx)
        && EVP_DigestVerify(md.get(), bytes(signature), size_t(signature.size()), bytes(data), size_t(data.size()))
               == 1;
    // A rejected signature can leave entries in the error queue, which a later openSslErrorText on
    // this thread would report as its own failure.
    ERR_clear_error();
    return ok;
}

// Returns the ciphertext followed by the tag: 100 bytes of plaintext give 116, and an empty
// plaintext gives the 16-byte tag alone. The IV is not part of the result, so the caller has to
// pass it on, and must never use it twice with the same key.
QByteArray aesGcmEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plaintext, QString* error)
{
    if (key.size() != AesKeyLength) {
        setError(error, QStringLiteral("AES key must be 32 bytes."));
        return {};
    }
    if (iv.size() != GcmIvLength) {
        setError(error, QStringLiteral("IV must be 12 bytes."));
        return {};
    }
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        setOpenSslError(error, "Could not create AES-GCM context: %1");
        return {};
    }

    QByteArray output(plaintext.size(), Qt::Uninitialized);
    int updateLength = 0;
    // Init is split in two because the cipher must be chosen before the IV length can be set, and
    // the length must be set before the IV itself is read.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(iv)) != 1
        || EVP_EncryptUpdate(ctx.get(), bytes(output), &updateLength, bytes(plaintext),
                             static_cast<int>(plaintext.size()))
               != 1) {
        setOpenSslError(error, "AES-GCM encrypt update failed: %1");
        return {};
    }

    int finalLength = 0;
    // GCM has no padding, so this adds no bytes to the output, but it completes the tag, which
    // cannot be fetched before this call.
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(output) + updateLength, &finalLength) != 1) {
        setOpenSslError(error, "AES-GCM encrypt final failed: %1");
        return {};
    }

    QByteArray tag(GcmTagLength, '\0');
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
        setOpenSslError(error, "AES-GCM get tag failed: %1");
        return {};
    }

    output.resize(updateLength + finalLength);
    output.append(tag);
    return output;
}

// Expects the layout aesGcmEncrypt produces and returns plaintext only after the tag has been
// verified. A sealed empty message also opens to an empty array, so an empty result alone does not
// mean failure.
QByteArray aesGcmDecrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& sealed, QString* error)
{
    if (key.size() != AesKeyLength) {
        setError(error, QStringLiteral("AES key must be 32 bytes."));
        return {};
    }
    if (iv.size() != GcmIvLength) {
        setError(error, QStringLiteral("IV must be 12 bytes for this client."));
        return {};
    }
    // Exactly 16 bytes is allowed: that is the tag of an empty message. The check also keeps
    // ciphertextLength below from going negative.
    if (sealed.size() < GcmTagLength) {
        setError(error, QStringLiteral("Ciphertext is too short."));
        return {};
    }
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        setOpenSslError(error, "Could not create AES-GCM context: %1");
        return {};
    }

    const qsizetype ciphertextLength = sealed.size() - GcmTagLength;
    QByteArray tag = sealed.right(GcmTagLength);
    QByteArray output(ciphertextLength, Qt::Uninitialized);
    int updateLength = 0;
    // The bytes written to output here are not yet authenticated. They must not leave the function
    // before EVP_DecryptFinal_ex succeeds.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(iv)) != 1
        || EVP_DecryptUpdate(ctx.get(), bytes(output), &updateLength, bytes(sealed), static_cast<int>(ciphertextLength))
               != 1) {
        setOpenSslError(error, "AES-GCM decrypt update failed: %1");
        return {};
    }

    // The expected tag has to be in place before the final call, which compares it with the
    // computed one.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
        setOpenSslError(error, "AES-GCM set tag failed: %1");
        return {};
    }

    int finalLength = 0;
    // A wrong key, a wrong IV and altered ciphertext or tag all end here and cannot be told apart.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(output) + updateLength, &finalLength) != 1) {
        setError(error, QStringLiteral("AES-GCM authentication failed."));
        return {};
    }
    output.resize(updateLength + finalLength);
    return output;
}

} // namespace ChatCrypto

// Returns 32 raw bytes, not hex. Empty input has a regular digest too, so an empty result means
// that hashing failed.
QByteArray ChatCrypto::sha256(const QByteArray& data)
{
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(digest.data()),
                   &length, EVP_sha256(), nullptr)
            != 1
        || length != SHA256_DIGEST_LENGTH)
        return QByteArray();
    return digest;
}

// Gives 64 lower-case hex digits, or an empty string when the key cannot be parsed. The PEM and
// DER forms of one key give the same value.
QString ChatCrypto::publicKeyFingerprint(const QByteArray& publicKey)
{
    if (publicKey.isEmpty())
        return {};
    // The same parse the envelope uses, so that every key a message could be
    // sealed for has a fingerprint; the digest is over the key as DER again,
    // whatever form it came in.
    const PKeyPtr key = parsePublicKey(publicKey);
    ERR_clear_error();
    if (!key)
        return {};
    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer itself and the caller owns it, so it is freed
    // once the bytes are copied.
    const int length = i2d_PUBKEY(key.get(), &der);
    if (length <= 0 || der == nullptr)
        return {};
    const QByteArray encoded(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return QString::fromLatin1(sha256(encoded).toHex());
}

// Keeps the first 16 digits, so a full fingerprint becomes four groups of four. Shorter input is
// used whole.
QString ChatCrypto::shortFingerprint(const QString& fingerprint)
{
    constexpr int kShortDigits = 16;
    return groupedFingerprint(fingerprint.left(kShortDigits));
}

// The last group may be shorter: "abcdef" becomes "abcd ef". Empty input gives an empty string.
QString ChatCrypto::groupedFingerprint(const QString& fingerprint)
{
    constexpr int kGroupDigits = 4;
    QStringList groups;
    for (int i = 0; i < fingerprint.size(); i += kGroupDigits)
        groups.append(fingerprint.mid(i, kGroupDigits));
    return groups.join(QLatin1Char(' '));
}

QString ChatCrypto::keyFingerprint(const QByteArray& publicKey)
{
    return shortFingerprint(publicKeyFingerprint(publicKey));
}
