// The service's messages in the window's language, and the message limit in words.
#include "chat/bidisafe.h"
#include "chat/messagelimit.h"
#include "chat/servicewords.h"

#include <QTest>

class TestServiceWords : public QObject
{
    Q_OBJECT

private slots:
    void shown_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("swedish");
        QTest::addColumn<QString>("english");
        QTest::newRow("wrong password") << "Invalid username or password."
                                        << "Fel användarnamn eller lösenord."
                                        << "Wrong user name or password.";
        QTest::newRow("name taken, spaces around") << "  That user name is taken. "
                                                   << "Användarnamnet är upptaget."
                                                   << "That user name is taken.";
        QTest::newRow("too large") << "text is larger than 64 KiB."
                                   << "Meddelandet är större än tjänsten tar emot."
                                   << "The message is larger than the service accepts.";
        QTest::newRow("unknown: quoted") << "Slow down"
                                         << "Tjänsten svarade: ”Slow down”"
                                         << "The service said: “Slow down”";
        // A known text with other letters is not known: quoted, never half translated.
        QTest::newRow("unknown, near a known one") << "invalid username or password"
                                                   << "Tjänsten svarade: ”invalid username or password”"
                                                   << "The service said: “invalid username or password”";
        QTest::newRow("unknown with an override")
            << QString::fromUtf8("bad\u202Eevil")
            << "Tjänsten svarade: ”bad" + QString(QChar(BidiSafe::kShownControl)) + "evil”"
            << "The service said: “bad" + QString(QChar(BidiSafe::kShownControl)) + "evil”";
        QTest::newRow("empty") << "  "
                               << ""
                               << "";
    }
    void shown()
    {
        QFETCH(QString, message);
        QFETCH(QString, swedish);
        QFETCH(QString, english);
        QCOMPARE(ServiceWords::shown(message, Language::Swedish), swedish);
        QCOMPARE(ServiceWords::shown(message, Language::English), english);
    }

    void limit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters");
        QTest::addColumn<bool>("refused");
        const int max = MessageLimit::kMaxCharacters;
        QTest::newRow("empty") << "" << 0 << false;
        QTest::newRow("at the limit") << QString(max, QLatin1Char('x')) << max << false;
        QTest::newRow("one over") << QString(max + 1, QLatin1Char('x')) << max + 1 << true;
        QTest::newRow("emoji: one character each") << QStringLiteral("😀").repeated(max) << max << false;
        QTest::newRow("emoji, one over") << QStringLiteral("😀").repeated(max + 1) << max + 1 << true;
        QTest::newRow("letters with accents") << QStringLiteral("åäö").repeated(max / 3) << (max / 3) * 3 << false;
    }
    void limit()
    {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(bool, refused);
        QCOMPARE(MessageLimit::characters(text), characters);
        const std::optional<QString> refusal = MessageLimit::refusal(text, Language::English);
        QCOMPARE(refusal.has_value(), refused);
        if (refused)
            QVERIFY(refusal->contains(QStringLiteral("at most 10,000 characters")));
    }
};

QTEST_APPLESS_MAIN(TestServiceWords)
#include "test_servicewords.moc"
