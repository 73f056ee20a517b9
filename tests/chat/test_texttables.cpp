// The text tables as written: every Swedish text is Swedish. A pair whose two
// texts are the same is a name or a word both languages use, and says so in
// the list below; Swedish texts hold none of the English words that slipped
// into them before.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

struct Pair
{
    QString name;
    QString sv;
    QString en;
};

// The string literals of one side of a pair, joined (a long text is written as several).
QString joined(const QString& literals)
{
    static const QRegularExpression kLiteral(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QString text;
    for (const QRegularExpressionMatch& match : kLiteral.globalMatch(literals))
        text += match.captured(1);
    return text;
}

QList<Pair> pairsOf(const QString& path, int* declared)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString source = QString::fromUtf8(file.readAll());
    static const QRegularExpression kDeclaration(QStringLiteral("TextPair\\s+\\w+\\s*\\{"));
    *declared = int(source.count(kDeclaration));
    // A C++ string literal; a side of a pair is one or more of them.
    const QString literal = QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\"");
    const QRegularExpression pair(
        QStringLiteral("TextPair\\s+(\\w+)\\s*\\{\\s*((?:%1\\s*)+),\\s*((?:%1\\s*)+)\\}").arg(literal));
    QList<Pair> pairs;
    for (const QRegularExpressionMatch& match : pair.globalMatch(source))
        pairs.append({match.captured(1), joined(match.captured(2)), joined(match.captured(3))});
    return pairs;
}

// The same in both languages on purpose: names, and words Swedish uses as they are.
const QSet<QString> kSameOnPurpose{
    QStringLiteral("aboutQt"),          QStringLiteral("aboutOpenSsl"),   QStringLiteral("aboutProtocolTls"),
    QStringLiteral("aboutName"),        QStringLiteral("statusOnline"),   QStringLiteral("aboutVersion"),
    QStringLiteral("appearanceSystem"), QStringLiteral("serverSubtitle"),
};

} // namespace

class TestTextTables : public QObject
{
    Q_OBJECT

private slots:
    void swedishIsSwedish_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("chat layer") << QStringLiteral(KESTRUNE_SOURCE_DIR "/chat/texts.h");
        QTest::newRow("widgets") << QStringLiteral(KESTRUNE_SOURCE_DIR "/ui/texts.h");
    }
    void swedishIsSwedish()
    {
        QFETCH(QString, path);
        int declared = 0;
        const QList<Pair> pairs = pairsOf(path, &declared);
        // Every pair was read: none is skipped by the reading above.
        QVERIFY(!pairs.isEmpty());
        QCOMPARE(pairs.size(), declared);
        static const QRegularExpression kEnglishWords(
            QStringLiteral("\\b(tray|Privacy|Trust|Safety|Bio|DM|desktop|UI|debug|GPU|rendering|techniska)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        for (const Pair& pair : pairs) {
            QVERIFY2(pair.sv != pair.en || kSameOnPurpose.contains(pair.name), qPrintable(pair.name));
            QVERIFY2(!kEnglishWords.match(pair.sv).hasMatch(), qPrintable(pair.name + QStringLiteral(": ") + pair.sv));
        }
    }
};

QTEST_APPLESS_MAIN(TestTextTables)
#include "test_texttables.moc"
