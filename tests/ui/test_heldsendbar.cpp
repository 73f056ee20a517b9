// The held-send bar's states: one bar for the conversation's held messages,
// which side of the safety number changed, and devices named by their name
// and fingerprint, never by a raw id.
#include "chat/devicetrust.h"
#include "crypto/chatcrypto.h"
#include "ui/chat/heldsendbar.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using DeviceTrust::Change;
using DeviceTrust::HeldChange;
using DeviceTrust::Notice;

namespace {

// The two fingerprints differ in every character, so a line that shows the wrong one, or swaps old
// and new, can't match the expected text.
const QString kFpA = QString(64, 'a');
const QString kFpB = QString(64, 'b');

// Builds one entry of the list the bar is given. Only a KeyChanged entry carries a previous
// fingerprint, and that is kFpA, so a row that passes kFpB expects "A → B" in its line.
HeldChange change(bool own, Change kind, const QString& id, const QString& name, const QString& fingerprint)
{
    // Filled by position: the order here has to follow the order of the fields in HeldChange and
    // Notice.
    return HeldChange{own, Notice{kind, id, name, fingerprint, kind == Change::KeyChanged ? kFpA : QString(), {}}};
}

} // namespace

class TestHeldSendBar : public QObject
{
    Q_OBJECT

private slots:
    // The first two rows show that a bar needs both a held message and a change: either one alone
    // gives an empty title and no lines.
    void content_data()
    {
        QTest::addColumn<QList<HeldChange>>("changes");
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("title"); // empty: no bar
        QTest::addColumn<QStringList>("lines");
        const QString shortA = ChatCrypto::shortFingerprint(kFpA);
        const QString shortB = ChatCrypto::shortFingerprint(kFpB);
        // The id carries "7f3e" and the next one "-raw-", the two marks content() looks for in the
        // lines. An id with neither mark would get past that search.
        const HeldChange bobTablet = change(false, Change::NewDevice, "bob-tablet-7f3e", "Tablet", kFpB);
        const HeldChange ownIntruder = change(true, Change::NewDevice, "x9-raw-id", QString(), kFpB);
        const HeldChange ownKey = change(true, Change::KeyChanged, "desk-1", "Desk", kFpB);
        const QString theirs = QStringLiteral("Not sent: bob's devices changed since you verified them.");
        const QString own = QStringLiteral("Not sent: your own devices changed since you verified bob.");
        QTest::newRow("nothing held") << QList<HeldChange>{bobTablet} << 0 << QString() << QStringList();
        QTest::newRow("held, nothing holds it any more") << QList<HeldChange>{} << 2 << QString() << QStringList();
        // With one message held the title is the bare sentence; the rows with two and three held
        // expect the count after it.
        QTest::newRow("bob's side") << QList<HeldChange>{bobTablet} << 1 << theirs
                                    << QStringList{QStringLiteral("bob has a new device: Tablet · ") + shortB};
        QTest::newRow("own side, an unnamed device")
            << QList<HeldChange>{ownIntruder} << 1 << own
            << QStringList{QStringLiteral("Your account has a new device: Unnamed device · ") + shortB};
        QTest::newRow("own key changed, three messages")
            << QList<HeldChange>{ownKey} << 3 << own + QStringLiteral(" 3 messages are waiting.")
            << QStringList{QStringLiteral("The key of your device Desk changed: %1 → %2").arg(shortA, shortB)};
        // Changes on both sides get a title of their own, not the two others joined, and the lines
        // keep the order of the list.
        QTest::newRow("both sides")
            << QList<HeldChange>{bobTablet, ownIntruder} << 2
            << QStringLiteral(
                   "Not sent: your devices and bob's changed since you verified bob. 2 messages are waiting.")
            << QStringList{QStringLiteral("bob has a new device: Tablet · ") + shortB,
                           QStringLiteral("Your account has a new device: Unnamed device · ") + shortB};
    }

    void content()
    {
        QFETCH(QList<HeldChange>, changes);
        QFETCH(int, held);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        const HeldSendBar::Content shown =
            HeldSendBar::content(QStringLiteral("bob"), changes, held, Language::English);
        // The expected title doubles as the flag: an empty one means that no bar may be shown.
        QCOMPARE(shown.shown, !title.isEmpty());
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.lines, lines);
        for (const QString& line : shown.lines)
            QVERIFY2(!line.contains(QLatin1String("-raw-")) && !line.contains(QLatin1String("7f3e")), qPrintable(line));

        // The bar itself: one, with both ways on, or none.
        HeldSendBar bar;
        bar.showFor(QStringLiteral("bob"), changes, held, Language::English);
        // With a null ancestor this is the same as isVisible(), so showFor() itself has to show
        // the parentless bar.
        QCOMPARE(bar.isVisibleTo(nullptr), !title.isEmpty());
        QCOMPARE(bar.heldText->text(), title);
        QCOMPARE(bar.sendAnywayButton->accessibleDescription(), title);
    }

    // "Laptop" and "laptop" count as the same name, so both get their fingerprint. The unnamed
    // device gets one although it is the only one. "Phone" stays bare although it shares kFpA with
    // "Laptop": the name decides, not the key.
    void namesTellDevicesApart()
    {
        const QList<DeviceTrust::Device> devices{{QStringLiteral("a1"), QStringLiteral("Laptop"), kFpA, {}},
                                                 {QStringLiteral("a2"), QStringLiteral("laptop"), kFpB, {}},
                                                 {QStringLiteral("a3"), QString(), kFpB, {}},
                                                 {QStringLiteral("a4"), QStringLiteral("Phone"), kFpA, {}}};
        const QString shortA = ChatCrypto::shortFingerprint(kFpA);
        const QString shortB = ChatCrypto::shortFingerprint(kFpB);
        // The result follows the order of the devices. The parentheses keep the commas inside the
        // braces from splitting the macro's arguments.
        QCOMPARE(DeviceTrust::distinctNames(devices, Language::English),
                 (QStringList{QStringLiteral("Laptop · ") + shortA, QStringLiteral("laptop · ") + shortB,
                              QStringLiteral("Unnamed device · ") + shortB, QStringLiteral("Phone")}));
    }
};

QTEST_MAIN(TestHeldSendBar)
#include "test_heldsendbar.moc"
