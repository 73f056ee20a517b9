// Raw bytes as a JSON request body: parsed as the routes parse it, then every
// string member goes through the account, profile, search and device-key rules.
#include "service/devicekey.h"
#include "service/httpsupport.h"
#include "service/rules.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kestrune::service;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkString(const QString& value)
{
    const QString name = normalizeUsername(value);
    require(normalizeUsername(name) == name); // the stored form is stable
    if (isValidUsername(name)) {
        const int length = characterCount(name);
        require(length >= kUsernameMinLength && length <= kUsernameMaxLength);
        require(name.toUtf8().size() == length); // valid names are ASCII only
    }
    require(characterCount(value) <= value.size());
    const QString pattern = likeSubstringPattern(value);
    require(pattern.startsWith(QLatin1Char('%')) && pattern.endsWith(QLatin1Char('%')));
    const CheckedPublicKey key = checkDevicePublicKey(value);
    require(key.ok ? !key.base64Der.isEmpty() && key.error.isEmpty() : !key.error.isEmpty());
    if (key.ok) // the canonical form is accepted again, unchanged
        require(checkDevicePublicKey(key.base64Der).base64Der == key.base64Der);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto object = http::parseObject(bytes, &error);
    require(object.has_value() != !error.isEmpty());
    if (!object)
        return 0;
    for (auto it = object->begin(); it != object->end(); ++it) {
        checkString(it.key());
        if (it.value().isString())
            checkString(it.value().toString());
    }
    sniffImage(bytes);
    return 0;
}
