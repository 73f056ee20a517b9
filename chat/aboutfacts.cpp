/*
 * Gathers the technical facts for an about page and shapes them into label and value rows.
 * current() takes a snapshot of versions, address and connection state, and rows() works from that
 * snapshot alone, so the same snapshot and language give the same rows.
 */
#include "chat/aboutfacts.h"

#include "crypto/chatcrypto.h"

#include <QtGlobal>

namespace AboutFacts {

Known current(const ApiClient& api)
{
    return Known{QString::fromLatin1(qVersion()), ChatCrypto::openSslVersion(), api.baseUrl(), api.connectionFacts()};
}

QString serviceName(const QString& serverHeader)
{
    // Trims and collapses whitespace, so a header of nothing but blanks becomes empty and rows()
    // leaves the service row out.
    QString name = serverHeader.simplified();
    name.replace(QLatin1Char('/'), QLatin1Char(' '));
    return name;
}

QList<Row> rows(const Known& known, Language language)
{
    const ApiClient::ConnectionFacts& connection = known.connection;
    // Until a first answer has arrived the HTTP version is not known, so the name stays without a
    // number.
    const QString http = !connection.answered ? QStringLiteral("HTTP")
                         : connection.http2   ? QStringLiteral("HTTP/2")
                                              : QStringLiteral("HTTP/1.1");
    // https is refused below TLS 1.3, and plain http is taken to loopback only.
    const QString protocol = known.serviceAddress.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)
                                 ? pick(Texts::aboutProtocolTls, language).arg(http)
                                 : pick(Texts::aboutProtocolLocal, language).arg(http);
    QList<Row> list{
        {Texts::aboutEncryption, QStringLiteral("RSA-2048 + AES-256-GCM")},
        {Texts::aboutClient, QStringLiteral("C++20 / Qt 6 Widgets")},
        {Texts::aboutQt, known.qtVersion},
        {Texts::aboutOpenSsl, known.openSslVersion},
        {Texts::aboutServiceAddress, known.serviceAddress},
        {Texts::aboutProtocol, protocol},
    };
    const QString service = serviceName(connection.serverHeader);
    if (!service.isEmpty())
        list.append({Texts::aboutService, service});
    // Appended after the optional service row, which keeps the license last in both cases.
    list.append({Texts::aboutLicense, QStringLiteral("MIT")});
    return list;
}

} // namespace AboutFacts
