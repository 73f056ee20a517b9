/*
 * Compile-time text constants that give the client fuzz targets one fixed identity.
 * FuzzSupport::setUp turns the two key strings into QString and hands them to ChatCrypto, private
 * key first, and aborts the process if either save fails. The values are inline constexpr, so
 * several translation units can include them without duplicate definitions. Nothing here is
 * computed or changed at run time.
 */
#pragma once

// A fixed RSA-2048 pair for the fuzz targets only, so that the seed envelopes
// in the corpus are wrapped for a key the target holds. Not used anywhere else.
namespace FuzzKeys {

inline constexpr const char* kDeviceId = "fuzz-device";
inline constexpr const char* kUsername = "alice";

// The adjacent literals join into one string with no line breaks or spaces between the rows. It
// holds ASCII characters only, so QString::fromLatin1 in setUp converts it without loss.
inline constexpr const char* kPrivateKeyBase64 =
    "MIIElJOZFCIPTDKWsNcSBa0WMvDHiLWeUhZHNwl/g8v8qwmwZW1rP6pVUoefadstNZtBp9UMgt2504QDm3sGk+3kcMQxh8d6"
    "Q6vkOswOPjurYmtncWdaoGHGOrRJD+bJ1X7h+3vKA1nvwcS7CK9ur37rX9vRZR5gdJiAuWI54TgrPxWCowOibV9NvejHeffs"
    "wlTszICBWQQg2eF5+RluZgcgDC/f2NA76jUrQjdx5sKNsb/+iYrpTitigWurJOYjynU4yS9ir2m8J1R443m5scQiO/TxctcN"
    "LzReGSo7T6qzRj9I5s6iorDdQF0WBE8tktvW9HeiWXhmAK2za9QyYsLb2LXayQjnx4YYPQIDAQABAoIBAAxKVoZJ2MM6cjN5"
    "DeNzlBygzuL38Tv6BrSwQTSFHUM/6dx+JfmBq7Twb3cTzCLrXQ3LYzj04Ii/22WDC31QDVh0UxMXn9WVsN1x4whqpZXPWsQk"
    "DgwS5Ns7+wv8Z3Xo3p52uq1epT6Aj0D3kZjbIv+blU/+GTPJ2o0ILjIc7llE8niizCMsQNT7FMwfL4cm0KRiJDkIJliA+kv9"
    "8YrbturiQ0UeqpSiopga8iIfaT/KlwU8XvEuaWzl8cBgWD1BDW8plaiIkTVy9UuSK/pUDaIRPtiRSe9eQfP+eFPKRUK0klcL"
    "uF0DbzH1pDnK/VG3+RhQS4f7gb5JzAUXGypIftcCgYEA7gsYEGJs4VvJFgMXgK0XJFbA+Izw6cU8KKJulXogQhkQvU5QPxGU"
    "wAEE0C7g92QR5n3zKuN5XtWplaUU37kZLfTk4G67m+AfAitkUf5hHM3rpF5tjt87TUkTYKUQSo9EA8ggpBA/OGf7uRoxgSpu"
    "SbW8DTGR5bkYXez8NzII1xMCgYEAtZToPpRr8sveM+rk4+E22jmiMBOc/loXp2IoXOczNzVgcFDBh64i98P6/ZAB+uTn2fc8"
    "KMRaIbxkCe5JjwsFB3dCrFbnRHyB8FLvEOrmha5d6B4sqt+xkN3c8ORLASG+8QnDFOM+PdOfj3IH3EsVYLvzEoeBob/MKHr3"
    "WFBjrW8CgYB8keGt8VP5OwcoNcX+2JXbtmqVp2wLaePpf9dO8fIfpO5Vor3rw0+Mivvx1hZ0YDHd5Ntz/kZtknKElTcvPLYo"
    "jpeXu1sCX27au8pr/irj3/8IrUG4Gqn179/sG3VDD2YQdJJgSQBMjF32p/ZwGbxNZoVagi5PgWV3AaWbXNuzcQKBgQCW2APy"
    "8MOYaGnIAWtyL0atFNG6VKDH37nksDNNsjcmtu3NgBi1iSC9aQ5ZlEdA0OYWeT99slgZzHHimhR7gzEDWbyGhI8Mos4jAhJd"
    "oHYuOYMDcAW1Ua0l5llDuLLiVtFTVcO812Z+YA4eUSFcjPdOa/RqwS0cXMPSIQzXTbjwewKBgQCQ5r/nd6Uo2p0kviy0Wnqq"
    "QGlkEmJOpSLKTKneXYqi2AjnrIxBoIUlszijjacBH5AIaQle8Z38/+UfFQwCWboKfZ+wAoGVmpxSiTcgNdWw9t2pYGDgOlFe"
    "7siYS98K/QLpxAokHw5xv7yHSX1GYzgGe/P7cuyqmzkj4lUptuZsFA==";

// Must stay the public half of the private key above. Replace both together, and wrap the corpus
// seeds again for the new pair, or the target can no longer open them.
inline constexpr const char* kPublicKeyBase64 =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAqNhOYb2RWcNGwCCzQxPAXdo/r6g3zikyPX7vN9qIDjrtlqjnKYsG"
    "m0FNiz4733QLi8oRx+1nvNWxx2i5Q6vkOswOPjurYmtncWdaoGHGOrRJD+bJ1X7h+3vKA1nvwcS7CK9ur37rX9vRZR5gdJiA"
    "uWI54TgrPxWCowOibV9NvejHeffswlTszICBWQQg2eF5+RluZgcgDC/f2NA76jUrQjdx5sKNsb/+iYrpTitigWurJOYjynU4"
    "yS9ir2m8J1R443m5scQiO/TxctcNLzReGSo7T6qzRj9I5s6iorDdQF0WBE8tktvW9HeiWXhmAK2za9QyYsLb2LXayQjnx4YY"
    "PQIDAQAB";

} // namespace FuzzKeys
