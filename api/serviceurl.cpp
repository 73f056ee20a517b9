/*
 * Chooses the service origin and decides whether an address may carry passwords. startOrigin goes
 * from the environment to the last used address and then to the build-time one, while origin skips
 * the middle step. check holds the rules, and isAcceptable and isLocalPlainHttp build on its
 * verdict.
 */
#include "api/serviceurl.h"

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

bool isLoopbackHost(const QString& host)
{
    if (host == QLatin1String("localhost"))
        return true;
    // A host name gives a null address, as nothing is looked up here, so names other than
    // localhost do not count as loopback.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

QString normalized(const QString& text) { return withoutTrailingSlashes(text.trimmed()); }

QString buildTimeOrigin() { return withoutTrailingSlashes(QStringLiteral(KESTRUNE_SERVICE_URL_DEFAULT)); }

QString environmentOrigin() { return normalized(qEnvironmentVariable(kEnvironmentName)); }

QString origin()
{
    const QString fromEnvironment = environmentOrigin();
    return fromEnvironment.isEmpty() ? buildTimeOrigin() : fromEnvironment;
}

QString startOrigin(const QString& lastUsed)
{
    const QString fromEnvironment = environmentOrigin();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Normalizing comes before check because check counts a lone trailing slash as a path, which
    // would turn a usable address into NotOrigin.
    const QString last = normalized(lastUsed);
    if (!last.isEmpty() && check(last) == Problem::None)
        return last;
    return buildTimeOrigin();
}

// The first failing rule decides: an ftp address with a path is NotOrigin, not NotHttps. Strict
// parsing rejects malformed text instead of repairing it.
Problem check(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return Problem::Invalid;
    if (!url.path().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return Problem::NotOrigin;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return Problem::None;
    if (scheme != QLatin1String("http"))
        return Problem::NotHttps;
    return isLoopbackHost(url.host().toLower()) ? Problem::None : Problem::PlainRemote;
}

bool isAcceptable(const QString& text, QString* reason)
{
    const Problem problem = check(text);
    // The reason may be null. On success it is cleared, so text from an earlier call does not
    // linger.
    if (reason) {
        switch (problem) {
        case Problem::None:
            reason->clear();
            break;
        case Problem::Invalid:
            *reason = QStringLiteral("The service address \"%1\" is not a valid URL.").arg(text);
            break;
        case Problem::NotOrigin:
            *reason =
                QStringLiteral("The service address \"%1\" must be an origin only (scheme, host and port).").arg(text);
            break;
        case Problem::NotHttps:
            *reason = QStringLiteral("The service address \"%1\" must use https.").arg(text);
            break;
        case Problem::PlainRemote:
            *reason = QStringLiteral("The service address \"%1\" uses plain http to a host that is not loopback; "
                                     "passwords must not cross a network in clear text. Use https.")
                          .arg(text);
            break;
        }
    }
    return problem == Problem::None;
}

bool isLocalPlainHttp(const QString& text)
{
    // The scheme alone would also accept http to a remote host; check rules that out first.
    return check(text) == Problem::None && QUrl(text).scheme().toLower() == QLatin1String("http");
}

} // namespace ServiceUrl
