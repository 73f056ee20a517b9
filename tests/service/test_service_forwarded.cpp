// In process: which peers are trusted proxies and the client they name, the
// metrics text, and readiness once a stop has begun.
#include "service/filestore.h"
#include "service/forwarded.h"
#include "service/metrics.h"
#include "service/options.h"
#include "service/passwords.h"
#include "service/service.h"
#include "service/sqlitestorage.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kestrune::service;

// Follows one question through the code: whose address counts as the client's. parseNetwork turns
// text into a network, TrustedProxies holds the networks and decides which peers may name a
// client, and parseOptions fills both from the command line. The other two tests stand apart: one
// feeds a metrics registry known requests and checks its text, the other asks a service for
// readiness before and after stop(). Slots ending in _data supply rows to the slot of the same
// name, which Qt Test runs once per row.
class TestServiceForwarded : public QObject
{
    Q_OBJECT

private slots:
    void parsesNetworks_data();
    void parsesNetworks();
    void findsTheClient_data();
    void findsTheClient();
    void parsesProxyOptions();
    void writesTheExpositionFormat();
    void notReadyOnceStopping();
};

void TestServiceForwarded::parsesNetworks_data()
{
    QTest::addColumn<QString>("network");
    QTest::addColumn<bool>("valid");
    // inside and outside are read only for valid rows, so refused networks leave them empty.
    QTest::addColumn<QString>("inside");
    QTest::addColumn<QString>("outside");
    QTest::newRow("one IPv4 address") << "192.0.2.7" << true << "192.0.2.7"
                                      << "192.0.2.8";
    QTest::newRow("IPv4 range") << "10.0.0.0/8" << true << "10.255.1.2"
                                << "11.0.0.1";
    QTest::newRow("host bits are ignored") << "10.1.2.3/8" << true << "10.9.9.9"
                                           << "9.1.2.3";
    // A prefix that ends within a byte: /25 fixes the top bit of the last one, so 127 (01111111)
    // is in and 128 (10000000) is out.
    QTest::newRow("odd prefix") << "192.0.2.0/25" << true << "192.0.2.127"
                                << "192.0.2.128";
    // A prefix of 0 compares no bits, yet an IPv6 peer stays outside: the address family has to
    // match too.
    QTest::newRow("everything IPv4") << "0.0.0.0/0" << true << "203.0.113.1"
                                     << "2001:db8::1";
    QTest::newRow("IPv6 range") << "fd00::/8" << true << "fd12:3456::1"
                                << "fe80::1";
    // Without a prefix the network is that single address. The IPv4 loopback is a different
    // address and does not match.
    QTest::newRow("IPv6 loopback") << "::1" << true << "::1"
                                   << "127.0.0.1";
    // An IPv4 address has 32 bits, so 33 is refused rather than cut down to 32.
    QTest::newRow("prefix too long") << "10.0.0.0/33" << false << ""
                                     << "";
    QTest::newRow("negative prefix") << "10.0.0.0/-1" << false << ""
                                     << "";
    QTest::newRow("empty prefix") << "10.0.0.0/" << false << ""
                                  << "";
    QTest::newRow("host name") << "proxy.example" << false << ""
                               << "";
    // The whole text after the slash must be a number; reading the leading 8 and dropping the rest
    // would accept a typing error.
    QTest::newRow("junk after prefix") << "10.0.0.0/8x" << false << ""
                                       << "";
}

void TestServiceForwarded::parsesNetworks()
{
    QFETCH(QString, network);
    QFETCH(bool, valid);
    QFETCH(QString, inside);
    QFETCH(QString, outside);
    const auto parsed = parseNetwork(network.toStdString());
    QCOMPARE(parsed.has_value(), valid);
    // A refused network has no value to dereference below. The return ends this row only.
    if (!valid)
        return;
    const TrustedProxies proxies({*parsed});
    QVERIFY(proxies.trusts(inside.toStdString()));
    QVERIFY(!proxies.trusts(outside.toStdString()));
}

void TestServiceForwarded::findsTheClient_data()
{
    QTest::addColumn<QString>("peer");
    // One list entry per header field, since a request may carry the same header several times;
    // each entry may itself hold several hops separated by commas.
    QTest::addColumn<QStringList>("forwardedFor");
    QTest::addColumn<QStringList>("forwarded");
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("forwardedHeader"); // the proxies write Forwarded, not X-Forwarded-For
    // The trusted proxies: 10.0.0.0/8 and 2001:db8:1::/48.
    const QStringList none;
    QTest::newRow("untrusted peer: headers ignored")
        << "198.51.100.1" << QStringList{"203.0.113.5"} << none << "198.51.100.1" << false;
    QTest::newRow("one client") << "10.0.0.2" << QStringList{"203.0.113.5"} << none << "203.0.113.5" << false;
    QTest::newRow("spoofed left part ignored")
        << "10.0.0.2" << QStringList{"1.2.3.4, 203.0.113.5"} << none << "203.0.113.5" << false;
    QTest::newRow("chain of trusted proxies")
        << "10.0.0.2" << QStringList{"203.0.113.5, 10.0.0.9, 10.1.1.1"} << none << "203.0.113.5" << false;
    QTest::newRow("several header fields in order")
        << "10.0.0.2" << QStringList{"1.2.3.4", "203.0.113.5,10.0.0.3"} << none << "203.0.113.5" << false;
    // With no untrusted hop to stop at, the leftmost one is the answer, not the peer.
    QTest::newRow("only trusted hops: the farthest")
        << "10.0.0.2" << QStringList{"10.0.0.7, 10.0.0.8"} << none << "10.0.0.7" << false;
    QTest::newRow("IPv4 with a port") << "10.0.0.2" << QStringList{"203.0.113.5:4711"} << none << "203.0.113.5"
                                      << false;
    // The result is in canonical form, lower case and without leading zeros, so one client does
    // not appear under several spellings.
    QTest::newRow("IPv6 client") << "10.0.0.2" << QStringList{"2001:DB8:2::0001"} << none << "2001:db8:2::1" << false;
    // The mapped form comes back as plain IPv4, so it equals the same client written the usual
    // way.
    QTest::newRow("IPv4-mapped client") << "10.0.0.2" << QStringList{"::ffff:203.0.113.5"} << none << "203.0.113.5"
                                        << false;
    QTest::newRow("unreadable hop: the proxy")
        << "10.0.0.2" << QStringList{"203.0.113.5, garbage"} << none << "10.0.0.2" << false;
    QTest::newRow("empty header: the proxy") << "10.0.0.2" << QStringList{""} << none << "10.0.0.2" << false;
    QTest::newRow("Forwarded") << "10.0.0.2" << none << QStringList{"for=203.0.113.5;proto=https;by=10.0.0.2"}
                               << "203.0.113.5" << true;
    QTest::newRow("Forwarded, several elements")
        << "10.0.0.2" << none << QStringList{"for=1.2.3.4, For=\"203.0.113.5:80\", for=10.0.0.4"} << "203.0.113.5"
        << true;
    // The brackets separate the IPv6 address from its port; neither they nor the port belong in
    // the result.
    QTest::newRow("Forwarded, quoted IPv6 with a port")
        << "10.0.0.2" << none << QStringList{"for=\"[2001:db8:cafe::17]:4711\""} << "2001:db8:cafe::17" << true;
    // A name starting with an underscore hides the hop and gives no address, so the result falls
    // back to the peer, as it does for unknown and for an element without for.
    QTest::newRow("Forwarded, obfuscated") << "10.0.0.2" << none << QStringList{"for=_hidden"} << "10.0.0.2" << true;
    QTest::newRow("Forwarded, unknown") << "10.0.0.2" << none << QStringList{"for=unknown"} << "10.0.0.2" << true;
    QTest::newRow("Forwarded without for") << "10.0.0.2" << none << QStringList{"proto=https"} << "10.0.0.2" << true;
    // Only the header the proxies write is read, whatever a client put into the other.
    QTest::newRow("X-Forwarded-For written, Forwarded passed on")
        << "10.0.0.2" << QStringList{"203.0.113.5"} << QStringList{"for=203.0.113.6"} << "203.0.113.5" << false;
    QTest::newRow("Forwarded written, X-Forwarded-For passed on")
        << "10.0.0.2" << QStringList{"203.0.113.5"} << QStringList{"for=203.0.113.6"} << "203.0.113.6" << true;
    // The header that is not configured is no substitute when the configured one is absent: the
    // peer is returned.
    QTest::newRow("X-Forwarded-For written, only Forwarded sent")
        << "10.0.0.2" << none << QStringList{"for=203.0.113.6"} << "10.0.0.2" << false;
    QTest::newRow("Forwarded written, only X-Forwarded-For sent")
        << "10.0.0.2" << QStringList{"203.0.113.5"} << none << "10.0.0.2" << true;
    QTest::newRow("trusted IPv6 proxy") << "2001:db8:1::10" << QStringList{"203.0.113.5"} << none << "203.0.113.5"
                                        << false;
    QTest::newRow("no headers") << "10.0.0.2" << none << none << "10.0.0.2" << false;
}

void TestServiceForwarded::findsTheClient()
{
    QFETCH(QString, peer);
    QFETCH(QStringList, forwardedFor);
    QFETCH(QStringList, forwarded);
    QFETCH(QString, client);
    QFETCH(bool, forwardedHeader);
    // Both networks are literals known to parse, so they are dereferenced unchecked.
    const TrustedProxies proxies({*parseNetwork("10.0.0.0/8"), *parseNetwork("2001:db8:1::/48")},
                                 forwardedHeader ? ProxyHeader::Forwarded : ProxyHeader::XForwardedFor);
    // These vectors own the characters that the views below point into. They must be filled before
    // the views are made, because growing a vector moves its strings.
    std::vector<std::string> xff;
    std::vector<std::string> fwd;
    for (const QString& value : forwardedFor)
        xff.push_back(value.toStdString());
    for (const QString& value : forwarded)
        fwd.push_back(value.toStdString());
    const std::vector<std::string_view> xffViews(xff.begin(), xff.end());
    const std::vector<std::string_view> fwdViews(fwd.begin(), fwd.end());
    QCOMPARE(QString::fromStdString(proxies.clientAddress(peer.toStdString(), xffViews, fwdViews)), client);
}

void TestServiceForwarded::parsesProxyOptions()
{
    // A repeated --trusted-proxy adds a network instead of replacing the one before.
    const auto parsed =
        parseOptions({"--listen", "127.0.0.1:0", "--data", "d", "--trusted-proxy", "10.0.0.0/8", "--trusted-proxy",
                      "::1", "--proxy-header", "forwarded", "--metrics-listen", "9100"});
    QVERIFY2(parsed.options, parsed.error.c_str());
    QCOMPARE(parsed.options->trustedProxies.size(), std::size_t(2));
    QVERIFY(parsed.options->proxyHeader == ProxyHeader::Forwarded);
    // Which header the proxies write is never guessed.
    const auto unnamed = parseOptions({"--listen", "127.0.0.1:0", "--data", "d", "--trusted-proxy", "10.0.0.0/8"});
    QVERIFY(!unnamed.options);
    // The message has to name the missing option, so that the operator knows what to add.
    QVERIFY(unnamed.error.find("--proxy-header") != std::string::npos);
    QVERIFY(!parseOptions({"--listen", "127.0.0.1:0", "--data", "d", "--trusted-proxy", "10.0.0.0/8", "--proxy-header",
                           "X-Real-IP"})
                 .options);
    QCOMPARE(parsed.options->metricsHost, std::string("127.0.0.1"));
    QCOMPARE(parsed.options->metricsPort, 9100);
    // A prefix over 32, an empty value and a host name. The proxy header is given and valid, so
    // the network is the only thing left to refuse.
    for (const char* bad : {"10.0.0.0/40", "", "example.org"}) {
        const auto refused = parseOptions(
            {"--listen", "127.0.0.1:0", "--data", "d", "--proxy-header", "X-Forwarded-For", "--trusted-proxy", bad});
        QVERIFY(!refused.options);
        QVERIFY(refused.error.find("--trusted-proxy") != std::string::npos);
    }
    QVERIFY(!parseOptions({"--listen", "127.0.0.1:8443", "--data", "d", "--metrics-listen", "8443"}).options);
    QVERIFY(!parseOptions({"--listen", "127.0.0.1:0", "--data", "d", "--metrics-listen", "host"}).options);
    // Plain HTTP off loopback takes the same explicit choice as the public listener.
    for (const char* address : {"0.0.0.0:9100", "192.0.2.7:9100", "[::]:9100"}) {
        const auto refused = parseOptions({"--listen", "127.0.0.1:0", "--data", "d", "--metrics-listen", address});
        QVERIFY(!refused.options);
        QVERIFY2(refused.error.find("--insecure-http") != std::string::npos, refused.error.c_str());
        // The same arguments plus the flag are accepted, so the address alone was the reason for
        // the refusal.
        QVERIFY(parseOptions({"--listen", "127.0.0.1:0", "--data", "d", "--metrics-listen", address, "--insecure-http"})
                    .options);
    }
    QVERIFY(parseOptions({"--listen", "127.0.0.1:0", "--data", "d", "--metrics-listen", "[::1]:9100"}).options);
}

void TestServiceForwarded::writesTheExpositionFormat()
{
    metrics::Registry registry;
    // routeTemplate replaces the capture group with {param}, so all chat partners share one label
    // and the number of series stays bounded.
    const int route = registry.addRoute("GET", metrics::routeTemplate("/api/chat/history/([^/]+)"));
    QCOMPARE(registry.addRoute("GET", "/api/chat/history/{param}"), route); // once per template
    // The three durations add up to 0.0003 + 0.003 + 9 = 9.0033 seconds. The 9 seconds exceed the
    // 2.5 bound and show up only in +Inf.
    registry.requestAnswered(route, 200, std::chrono::microseconds(300));
    registry.requestAnswered(route, 304, std::chrono::milliseconds(3));
    registry.requestAnswered(route, 200, std::chrono::seconds(9));
    registry.requestAnswered(-5, 400, {}); // no route: counted as other
    // Group sizes 3 and 1: the bucket up to 2 holds one, the bucket up to 4 both, and the sum is
    // 4. The second argument counts stored messages, 3 + 0 = 3.
    registry.commitGroup(3, 3, std::chrono::milliseconds(2));
    registry.commitGroup(1, 0, std::chrono::milliseconds(1));
    const QByteArray text = QByteArray::fromStdString(registry.exposition());
    const QByteArray labels = R"(method="GET",route="/api/chat/history/{param}")";
    // Each expected line includes its newline, so that a value of 1 cannot match the start of 10.
    for (const QByteArray& line : {
             "kestrune_http_requests_total{" + labels + ",status=\"2xx\"} 2\n",
             "kestrune_http_requests_total{" + labels + ",status=\"3xx\"} 1\n",
             QByteArray(R"(kestrune_http_requests_total{method="other",route="other",status="4xx"} 1)") + "\n",
             // Buckets count everything at or below their bound; +Inf is the count.
             "kestrune_http_request_duration_seconds_bucket{" + labels + ",le=\"0.0005\"} 1\n",
             "kestrune_http_request_duration_seconds_bucket{" + labels + ",le=\"0.005\"} 2\n",
             "kestrune_http_request_duration_seconds_bucket{" + labels + ",le=\"2.5\"} 2\n",
             "kestrune_http_request_duration_seconds_bucket{" + labels + ",le=\"+Inf\"} 3\n",
             "kestrune_http_request_duration_seconds_sum{" + labels + "} 9.0033\n",
             "kestrune_http_request_duration_seconds_count{" + labels + "} 3\n",
             QByteArray("kestrune_commit_group_size_bucket{le=\"2\"} 1\n"),
             QByteArray("kestrune_commit_group_size_bucket{le=\"4\"} 2\n"),
             QByteArray("kestrune_commit_group_size_sum 4\n"),
             QByteArray("kestrune_messages_stored_total 3\n"),
         })
        QVERIFY2(text.contains(line), line.constData());
    // Every sample line belongs to a family announced by # TYPE just before it.
    QByteArray family;
    // Comparing by prefix lets the _bucket, _sum and _count lines pass under their histogram's
    // name. A sample before the first # TYPE fails on the empty family.
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("# TYPE "))
            family = line.split(' ').value(2);
        else if (!line.isEmpty() && !line.startsWith('#'))
            QVERIFY2(!family.isEmpty() && line.startsWith(family), line.constData());
    }
    QVERIFY(text.endsWith('\n'));
}

void TestServiceForwarded::notReadyOnceStopping()
{
    QVERIFY(initializeSodium());
    QTemporaryDir dir;
    SqliteStorage storage;
    std::string error;
    QVERIFY2(storage.open(dir.filePath(QStringLiteral("k.db")).toStdString(), &error), error.c_str());
    FileStore files;
    QString fileError;
    QVERIFY(files.open(dir.filePath(QStringLiteral("files")), &fileError));
    const PasswordHasher hasher;
    Options options;
    options.host = "127.0.0.1";
    options.port = 0;
    Service service(options, storage, files, hasher);
    http::Response ready;
    // Asked directly, without a listener or a request: the service is never started here.
    service.answerReadiness(ready);
    QCOMPARE(ready.status, 200);
    service.stop();
    http::Response stopping;
    // The storage is still open, so this 503 comes from stop() alone.
    service.answerReadiness(stopping);
    QCOMPARE(stopping.status, 503);
    QVERIFY(stopping.body.find("\"message\"") != std::string::npos);
    storage.close();
    http::Response closed;
    // A fresh service that was never stopped, so that only the closed storage can cause the 503.
    Service(options, storage, files, hasher).answerReadiness(closed);
    QCOMPARE(closed.status, 503); // the storage does not answer
}

QTEST_GUILESS_MAIN(TestServiceForwarded)
#include "test_service_forwarded.moc"
