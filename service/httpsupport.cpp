#include "httpsupport.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <charconv>

namespace kestrune::service::http {

namespace {
constexpr const char* kJsonType = "application/json; charset=utf-8";

void send(httplib::Response& res, int status, const QByteArray& json)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(json.constData(), static_cast<std::size_t>(json.size()), kJsonType);
}
} // namespace

void sendJson(httplib::Response& res, int status, const QJsonObject& object)
{
    send(res, status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void sendJson(httplib::Response& res, int status, const QJsonArray& array)
{
    send(res, status, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void sendError(httplib::Response& res, int status, const QString& message)
{
    sendJson(res, status, QJsonObject{{QStringLiteral("message"), message}});
}

QString defaultErrorMessage(int status)
{
    switch (status) {
    case kBadRequest:
        return QStringLiteral("The request is malformed.");
    case kUnauthorized:
        return QStringLiteral("Not signed in.");
    case kForbidden:
        return QStringLiteral("Not allowed.");
    case kNotFound:
        return QStringLiteral("Not found.");
    case kUriTooLong:
        return QStringLiteral("The request address is too long.");
    case kPayloadTooLarge:
        return QStringLiteral("The request body is too large.");
    case kUnsupportedMediaType:
        return QStringLiteral("Unsupported upload type.");
    case kTooManyRequests:
        return QStringLiteral("Too many attempts. Try again later.");
    default:
        break;
    }
    return status >= kInternalError ? QStringLiteral("The service failed to handle the request.")
                                    : QStringLiteral("The request was refused.");
}

std::optional<std::string> cookieValue(const httplib::Request& req, const std::string& name)
{
    const std::size_t count = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string header = req.get_header_value("Cookie", i);
        std::size_t pos = 0;
        while (pos < header.size()) {
            std::size_t end = header.find(';', pos);
            if (end == std::string::npos)
                end = header.size();
            std::string pair = header.substr(pos, end - pos);
            const auto first = pair.find_first_not_of(' ');
            pair = first == std::string::npos ? std::string() : pair.substr(first);
            const auto eq = pair.find('=');
            if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && eq == name.size()) {
                std::string value = pair.substr(eq + 1);
                while (!value.empty() && value.back() == ' ')
                    value.pop_back();
                return value;
            }
            pos = end + 1;
        }
    }
    return std::nullopt;
}

std::size_t declaredLength(const httplib::Request& req)
{
    const std::string text = req.get_header_value("Content-Length");
    std::size_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() ? value : 0;
}

Body readBody(const httplib::ContentReader& reader, std::size_t limit)
{
    Body body;
    bool tooLarge = false;
    const bool ok = reader([&](const char* data, std::size_t length) {
        if (tooLarge || static_cast<std::size_t>(body.bytes.size()) + length > limit) {
            tooLarge = true;
            body.bytes.clear();
            return true; // keep reading and drop it
        }
        body.bytes.append(data, static_cast<qsizetype>(length));
        return true;
    });
    body.status = !ok ? BodyStatus::Failed : tooLarge ? BodyStatus::TooLarge : BodyStatus::Ok;
    if (body.status != BodyStatus::Ok)
        body.bytes.clear();
    return body;
}

Part readMultipartField(const httplib::Request& req, const httplib::ContentReader& reader, const std::string& field,
                        std::size_t limit)
{
    Part part;
    if (!req.is_multipart_form_data()) {
        // Drain what was sent so the connection stays in step.
        readBody(reader, 0);
        part.status = PartStatus::NotMultipart;
        return part;
    }
    bool inField = false;
    bool found = false;
    bool tooLarge = false;
    const bool ok = reader(
        [&](const httplib::MultipartFormData& header) {
            inField = header.name == field && !found;
            if (inField)
                found = true;
            return true;
        },
        [&](const char* data, std::size_t length) {
            if (!inField || tooLarge)
                return true;
            if (static_cast<std::size_t>(part.bytes.size()) + length > limit) {
                tooLarge = true;
                part.bytes.clear();
                return true;
            }
            part.bytes.append(data, static_cast<qsizetype>(length));
            return true;
        });
    if (!ok)
        part.status = PartStatus::Failed;
    else if (!found)
        part.status = PartStatus::Missing;
    else if (tooLarge)
        part.status = PartStatus::TooLarge;
    else
        part.status = PartStatus::Ok;
    if (part.status != PartStatus::Ok)
        part.bytes.clear();
    return part;
}

std::optional<QJsonObject> parseObject(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("The request body is not valid JSON.");
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("The request body must be a JSON object.");
        return std::nullopt;
    }
    return doc.object();
}

} // namespace kestrune::service::http
