#include "serviceurl.h"

#include <QHostAddress>
#include <QUrl>

namespace ServiceUrl {

namespace {
constexpr char kEnvironmentName[] = "KESTRUNE_SERVICE_URL";

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}
} // namespace

QString buildTimeOrigin() { return withoutTrailingSlashes(QStringLiteral(KESTRUNE_SERVICE_URL_DEFAULT)); }

QString origin()
{
    const QString fromEnvironment = qEnvironmentVariable(kEnvironmentName).trimmed();
    if (!fromEnvironment.isEmpty())
        return withoutTrailingSlashes(fromEnvironment);
    return buildTimeOrigin();
}

bool isAcceptable(const QString& text, QString* reason)
{
    auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return refuse(QStringLiteral("The service address \"%1\" is not a valid URL.").arg(text));
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return refuse(
            QStringLiteral("The service address \"%1\" must be an origin only (scheme, host and port).").arg(text));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return refuse(QStringLiteral("The service address \"%1\" must use https.").arg(text));
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    if (!address.isNull() && address.isLoopback())
        return true;
    return refuse(QStringLiteral("The service address \"%1\" uses plain http to a host that is not loopback; "
                                 "passwords must not cross a network in clear text. Use https.")
                      .arg(text));
}

} // namespace ServiceUrl
