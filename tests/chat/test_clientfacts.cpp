// What the client says of itself and does for the desktop, without widgets:
// the About page's facts and the autostart entry.
#include "chat/aboutfacts.h"
#include "chat/autostart.h"
#include "tests/support/isolatedappdata.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

// Checks the client facts shown to the user and the desktop autostart entry. Each table slot fills
// rows that the slot of the same name without _data then fetches, one run per row. ConnectionFacts
// travels through such a table inside a QVariant, which is why it is declared as a metatype. The
// autostart test works on a real file under the home path that appData_ gives, and its steps build
// on each other: absent, switched on, read, switched off.
Q_DECLARE_METATYPE(ApiClient::ConnectionFacts)

class TestClientFacts : public QObject
{
    Q_OBJECT

private slots:
    void aboutRows_data();
    void aboutRows();
    void execArgument_data();
    void execArgument();
    void autostartEntryComesAndGoes();

private:
    IsolatedAppData appData_;
};

namespace {
// Marks the facts as answered, which sets these rows apart from the default-constructed facts of
// "nothing answered yet". An empty server string stands for an answer that names no product.
ApiClient::ConnectionFacts answered(const QString& server, bool encrypted, bool http2 = false)
{
    ApiClient::ConnectionFacts facts;
    facts.answered = true;
    facts.encrypted = encrypted;
    facts.http2 = http2;
    facts.serverHeader = server;
    return facts;
}

// Finds a row by the text of its English label and returns the first match. The "<absent>" marker
// keeps a missing row distinct from a row with an empty value.
QString valueOf(const QList<AboutFacts::Row>& rows, const TextPair& label)
{
    for (const AboutFacts::Row& row : rows)
        if (std::string_view(row.label.en) == label.en)
            return row.value;
    return QStringLiteral("<absent>");
}
} // namespace

void TestClientFacts::aboutRows_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<ApiClient::ConnectionFacts>("connection");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("service");

    QTest::newRow("local service naming itself")
        << "http://127.0.0.1:8443" << answered(QStringLiteral("kestrune-service/1.0.0"), false)
        << "HTTP/1.1 without TLS · local connection"
        << "kestrune-service 1.0.0";
    // An empty server header must leave the service row out altogether, not show it blank.
    QTest::newRow("hosted service that does not say")
        << "https://chat.example.org" << answered(QString(), true, true) << "TLS 1.3 · HTTP/2"
        << "<absent>";
    // Each slash turns into a space while the products keep their order: "nginx/1.25" becomes
    // "nginx 1.25".
    QTest::newRow("several products") << "https://chat.example.org"
                                      << answered(QStringLiteral("kestrune-service/2.1 nginx/1.25"), true)
                                      << "TLS 1.3 · HTTP/1.1"
                                      << "kestrune-service 2.1 nginx 1.25";
    // With no answer the text gives no HTTP version, yet the localhost address still counts as a
    // local connection.
    QTest::newRow("nothing answered yet")
        << "http://localhost:8443" << ApiClient::ConnectionFacts() << "HTTP without TLS · local connection"
        << "<absent>";
}

void TestClientFacts::aboutRows()
{
    QFETCH(QString, address);
    QFETCH(ApiClient::ConnectionFacts, connection);
    QFETCH(QString, protocol);
    QFETCH(QString, service);

    const AboutFacts::Known known{QStringLiteral("6.4.2"), QStringLiteral("OpenSSL 3.0.15 3 Sep 2024"), address,
                                  connection};
    const QList<AboutFacts::Row> rows = AboutFacts::rows(known, Language::English);
    QCOMPARE(valueOf(rows, Texts::aboutProtocol), protocol);
    QCOMPARE(valueOf(rows, Texts::aboutService), service);
    QCOMPARE(valueOf(rows, Texts::aboutServiceAddress), address);
    QCOMPARE(valueOf(rows, Texts::aboutQt), QStringLiteral("6.4.2"));
    QCOMPARE(valueOf(rows, Texts::aboutOpenSsl), QStringLiteral("OpenSSL 3.0.15 3 Sep 2024"));
    // Nothing the client cannot know, such as the service's implementation.
    for (const AboutFacts::Row& row : rows)
        QVERIFY2(!row.value.contains(QLatin1String(".NET")), qPrintable(row.value));
    // This also fixes the encryption row as the first one.
    QCOMPARE(pick(AboutFacts::rows(known, Language::Swedish).first().label, Language::Swedish),
             QStringLiteral("Kryptering"));
}

void TestClientFacts::execArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("argument");
    QTest::newRow("plain") << "/usr/bin/kestrune"
                           << "/usr/bin/kestrune";
    QTest::newRow("space") << "/opt/My Apps/kestrune"
                           << "\"/opt/My Apps/kestrune\"";
    // Read past the C++ escapes, the result has two backslashes before the dollar and two before
    // the quote: quoting adds one, and the string escaping of desktop files doubles it.
    QTest::newRow("dollar and quote") << "/opt/a$b\"c/kestrune"
                                      << "\"/opt/a\\\\$b\\\\\"c/kestrune\"";
    // One backslash in the path becomes two by quoting and four by string escaping.
    QTest::newRow("backslash") << "/opt/a\\b/kestrune"
                               << "\"/opt/a\\\\\\\\b/kestrune\"";
    // A percent sign starts a field code in an Exec line, so it is doubled. It does not call for
    // quotes.
    QTest::newRow("percent") << "/opt/100%/kestrune"
                             << "/opt/100%%/kestrune";
}

void TestClientFacts::execArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, argument);
    QCOMPARE(Autostart::execArgument(path), argument);
}

void TestClientFacts::autostartEntryComesAndGoes()
{
    QVERIFY(appData_.isValid());
    const QString path = Autostart::entryPath();
    // Stops the test before anything is written if the entry would land outside the isolated home.
    QVERIFY2(path.startsWith(appData_.homePath()), qPrintable(path));
    QVERIFY(path.endsWith(QLatin1String("/autostart/org.kestrune.Kestrune.desktop")));
    QVERIFY(!Autostart::isEnabled());

    QVERIFY(Autostart::setEnabled(true, QStringLiteral("/opt/Kestrune App/kestrune")));
    QVERIFY(Autostart::isEnabled());
    QFile entry(path);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));
    QVERIFY(text.contains(QLatin1String("\nType=Application\n")));
    // The newlines on both sides make this match a whole line, so extra arguments after the path
    // would fail it.
    QVERIFY(text.contains(QLatin1String("\nExec=\"/opt/Kestrune App/kestrune\"\n")));
    entry.close();

    // Switching off needs no program path, so an empty one must do.
    QVERIFY(Autostart::setEnabled(false, QString()));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!Autostart::isEnabled());
    // Switching off what is off is no failure.
    QVERIFY(Autostart::setEnabled(false, QString()));
}

QTEST_GUILESS_MAIN(TestClientFacts)
#include "test_clientfacts.moc"
