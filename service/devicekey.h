#pragma once

#include <QString>

namespace kestrune::service {

inline constexpr int kMinimumRsaBits = 2048;

struct CheckedPublicKey
{
    bool ok = false;
    QString base64Der; // the key as standard Base64 of its DER SubjectPublicKeyInfo
    QString error;
};

// Accepts Base64 of a DER SubjectPublicKeyInfo or PEM text of an RSA public
// key of at least 2048 bits, and gives it back in one canonical form.
CheckedPublicKey checkDevicePublicKey(const QString& text);

} // namespace kestrune::service
