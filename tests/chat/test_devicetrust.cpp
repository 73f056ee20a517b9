// What a key list changes about the devices known for an account, the
// notices it gives, and the safety number two accounts compare.
#include "chat/chatcore.h"
#include "chat/devicetrust.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using DeviceTrust::Change;
using DeviceTrust::Device;
using DeviceTrust::Notice;

namespace {

// Three public keys (P-256 SubjectPublicKeyInfo, Base64 DER) and their
// fingerprints as `openssl pkey -pubin -outform DER | sha256sum` prints them.
const QString kKeyA =
    QStringLiteral("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEKZUpx/uKItNjnB+snUFpqLYtWkYZKp7+FAU4lJWuUp85VObj3j/"
                   "huH78CI4maNdj7H4imnbmfxbUVHLAjZOZWA==");
const QString kKeyB = QStringLiteral("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEurHakHf4W5/DLFH62MPWSV+GGAaH5cOJG5/"
                                     "932N4nAbujkBMytQP+M0jpxiWwLbd7/p8KIypuRIhiO/hLGxR/w==");
const QString kKeyC =
    QStringLiteral("MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE84hMXgTHsaGHvfNPbERdYX5kfxNh1WQGG4xuZq94y55z2HWJEO5"
                   "SmIinK+eRusn19xivYcElnVOsIG0zTp9Szw==");
// Fingerprints are taken over the DER bytes, not the Base64 text, and are spelled as 64 lower-case
// hex digits. The string comparisons below rely on that spelling.
const QString kFpA = QStringLiteral("e43121c413ba1a4d0c97769144c0c9e84aa292f306dba62319e2acb7a31fe1e3");
const QString kFpB = QStringLiteral("16ea753eaefa016445fc06adbf1809968cc8e161b7a4c8861c0054551c92fa17");
const QString kFpC = QStringLiteral("f5041277c50be965a3d85f2ea22b27608bc4366f3212bc910147f3cc0d140449");

// The name is left out altogether when empty, so an entry without one has no deviceName member
// instead of an empty one.
QJsonObject entry(const QString& id, const QString& key, const QString& name = QString())
{
    QJsonObject object{{QStringLiteral("deviceId"), id}, {QStringLiteral("publicKeyBase64"), key}};
    if (!name.isEmpty())
        object.insert(QStringLiteral("deviceName"), name);
    return object;
}

// UTC keeps the time comparisons independent of the machine's time zone. The minute must be 0 to
// 59, since QTime is invalid outside that range.
QDateTime at(int minute) { return QDateTime(QDate(2026, 3, 1), QTime(12, minute), QTimeZone::utc()); }

// A compact spelling of notices for the table: "new laptop A", "changed laptop A>B", "removed phone C".
QString describe(const QList<Notice>& notices)
{
    // A fingerprint other than the three known ones becomes "?", so it shows up in the failed
    // comparison as a readable difference.
    const auto letter = [](const QString& fingerprint) {
        return fingerprint == kFpA   ? QStringLiteral("A")
               : fingerprint == kFpB ? QStringLiteral("B")
               : fingerprint == kFpC ? QStringLiteral("C")
                                     : QStringLiteral("?");
    };
    QStringList parts;
    for (const Notice& notice : notices) {
        // The table has no row that expects "back", so a Returned notice in any of its cases would
        // fail the comparison.
        switch (notice.change) {
        case Change::NewDevice:
            parts.append(QStringLiteral("new %1 %2").arg(notice.deviceId, letter(notice.fingerprint)));
            break;
        case Change::KeyChanged:
            parts.append(QStringLiteral("changed %1 %2>%3")
                             .arg(notice.deviceId, letter(notice.oldFingerprint), letter(notice.fingerprint)));
            break;
        case Change::DeviceRemoved:
            parts.append(QStringLiteral("removed %1 %2").arg(notice.deviceId, letter(notice.fingerprint)));
            break;
        case Change::Returned:
            parts.append(QStringLiteral("back %1 %2").arg(notice.deviceId, letter(notice.fingerprint)));
            break;
        }
    }
    // The parts keep the order of the list, so comparing the text also checks the order of the
    // notices. No notices give an empty string, which equals the QString() the quiet rows expect.
    return parts.join(QStringLiteral(", "));
}

} // namespace

// QtTest runs the private slots as tests, and runs keyListChanges_data first to fill the table
// that keyListChanges is then called with, once per row.
class TestDeviceTrust : public QObject
{
    Q_OBJECT

private slots:
    void presentedDevicesAreWhatASendSealsFor()
    {
        // Of the five entries two survive: "laptop", with its spaces trimmed, and "phone". An
        // unusable key, an empty id and a value that is no object each drop only their own entry.
        // The list was not empty, so kKeyC must not appear even though three entries were lost.
        const QList<Device> devices = DeviceTrust::presentedDevices(
            QJsonArray{entry(QStringLiteral(" laptop "), kKeyA, QStringLiteral("Laptop")),
                       entry(QStringLiteral("broken"), QStringLiteral("bm90IGEga2V5")), entry(QString(), kKeyB),
                       QStringLiteral("not an object"), entry(QStringLiteral("phone"), kKeyB)},
            kKeyC);
        QCOMPARE(devices.size(), 2);
        // The last member stays empty here; a first-seen time is only expected once checkKeyList
        // has taken the device in.
        QCOMPARE(devices.at(0), (Device{QStringLiteral("laptop"), QStringLiteral("Laptop"), kFpA, {}}));
        QCOMPARE(devices.at(1), (Device{QStringLiteral("phone"), QString(), kFpB, {}}));
        // Only an empty list falls back to the account-level key.
        QCOMPARE(DeviceTrust::presentedDevices({}, kKeyC),
                 (QList<Device>{Device{QStringLiteral("legacy"), QString(), kFpC, {}}}));
        // The account-level key has to be a usable key as well, otherwise the result is no device
        // at all instead of a "legacy" one with a bad fingerprint.
        QVERIFY(DeviceTrust::presentedDevices({}, QStringLiteral("garbage")).isEmpty());
    }

    // Each row gives the list known before, the list now presented, the account-level key, the
    // expected notices in describe's spelling and the expected device set afterwards.
    void keyListChanges_data()
    {
        QTest::addColumn<QJsonArray>("known");
        QTest::addColumn<QJsonArray>("presented");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QString>("notices");
        // The set is compared as an ordered list of "id fingerprint" strings. The rows expect it
        // by id and then by fingerprint, whatever order the devices were presented in.
        QTest::addColumn<QStringList>("after");

        const QJsonArray laptopPhone{entry(QStringLiteral("laptop"), kKeyA), entry(QStringLiteral("phone"), kKeyB)};
        const QStringList laptopPhoneSet{QStringLiteral("laptop ") + kFpA, QStringLiteral("phone ") + kFpB};
        QTest::newRow("same list") << laptopPhone << laptopPhone << QString() << QString() << laptopPhoneSet;
        QTest::newRow("reordered list") << laptopPhone
                                        << QJsonArray{entry(QStringLiteral("phone"), kKeyB),
                                                      entry(QStringLiteral("laptop"), kKeyA)}
                                        << QString() << QString() << laptopPhoneSet;
        // The parentheses matter: they append the tablet to a copy of the array, where a bare <<
        // would hand the entry to the test row as its next column.
        QTest::newRow("new device") << laptopPhone
                                    << (QJsonArray(laptopPhone) << entry(QStringLiteral("tablet"), kKeyC)) << QString()
                                    << QStringLiteral("new tablet C")
                                    << (QStringList(laptopPhoneSet) << QStringLiteral("tablet ") + kFpC);
        QTest::newRow("device gone") << laptopPhone << QJsonArray{entry(QStringLiteral("laptop"), kKeyA)} << QString()
                                     << QStringLiteral("removed phone B")
                                     << QStringList{QStringLiteral("laptop ") + kFpA};
        // The old key is gone and another stands under the same id, so this is one "changed"
        // notice and not a removal plus a new device.
        QTest::newRow("same id, new key")
            << laptopPhone << QJsonArray{entry(QStringLiteral("laptop"), kKeyC), entry(QStringLiteral("phone"), kKeyB)}
            << QString() << QStringLiteral("changed laptop A>C")
            << QStringList{QStringLiteral("laptop ") + kFpC, QStringLiteral("phone ") + kFpB};
        // Devices are matched by id, not by key alone: desk presents the key laptop had, yet it
        // counts as new and laptop as removed. The notices come in id order across all kinds:
        // desk, laptop, phone.
        QTest::newRow("several at once")
            << laptopPhone << QJsonArray{entry(QStringLiteral("phone"), kKeyC), entry(QStringLiteral("desk"), kKeyA)}
            << QString() << QStringLiteral("new desk A, removed laptop A, changed phone B>C")
            << QStringList{QStringLiteral("desk ") + kFpA, QStringLiteral("phone ") + kFpC};
        // Phone's old key B is still presented, so C is an addition and not a change. Both stay in
        // the set under the one id.
        QTest::newRow("an id twice, one key added")
            << laptopPhone << (QJsonArray(laptopPhone) << entry(QStringLiteral("phone"), kKeyC)) << QString()
            << QStringLiteral("new phone C") << (QStringList(laptopPhoneSet) << QStringLiteral("phone ") + kFpC);
        // A service listing one key twice (under the id in another case, too) changes nothing.
        QTest::newRow("a key listed twice") << laptopPhone
                                            << (QJsonArray(laptopPhone) << entry(QStringLiteral("laptop"), kKeyA)
                                                                        << entry(QStringLiteral(" Laptop"), kKeyA))
                                            << QString() << QString() << laptopPhoneSet;
        QTest::newRow("list emptied") << laptopPhone << QJsonArray() << QString()
                                      << QStringLiteral("removed laptop A, removed phone B") << QStringList();
        // The fallback acts as a device with the id "legacy". It sorts between laptop and phone,
        // which is why its notice stands between the two removals.
        QTest::newRow("legacy-only key") << laptopPhone << QJsonArray() << kKeyC
                                         << QStringLiteral("removed laptop A, new legacy C, removed phone B")
                                         << QStringList{QStringLiteral("legacy ") + kFpC};
        // A device already known as "legacy" meets the fallback under the same id, so another
        // account-level key reads as a key change.
        QTest::newRow("legacy key changed")
            << QJsonArray{entry(QStringLiteral("legacy"), kKeyA)} << QJsonArray() << kKeyB
            << QStringLiteral("changed legacy A>B") << QStringList{QStringLiteral("legacy ") + kFpB};
        QTest::newRow("legacy key beside devices is not used")
            << laptopPhone << laptopPhone << kKeyC << QString() << laptopPhoneSet;
    }

    // Times are checked along with the notices. In "same id, new key", for example, phone B keeps
    // minute 0 while laptop C gets minute 5, because a new key under a known id counts as newly
    // seen.
    void keyListChanges()
    {
        QFETCH(QJsonArray, known);
        QFETCH(QJsonArray, presented);
        QFETCH(QString, legacy);
        QFETCH(QString, notices);
        QFETCH(QStringList, after);
        // Checking against an empty list turns the row's known devices into a stored state first
        // seen at minute 0. Only the resulting list is used; the notices of this first call are
        // not looked at.
        const QList<Device> before = DeviceTrust::checkKeyList({}, DeviceTrust::presentedDevices(known), at(0)).known;
        const DeviceTrust::Check check =
            DeviceTrust::checkKeyList(before, DeviceTrust::presentedDevices(presented, legacy), at(5));
        QCOMPARE(describe(check.notices), notices);
        // The first-seen check below builds the same "id fingerprint" spelling by hand, so it has
        // to follow deviceSet if that format changes.
        QCOMPARE(DeviceTrust::deviceSet(check.known), after);
        // A notice carries the time of the check that found it, for removed devices too, and not
        // the time the device was first seen.
        for (const Notice& notice : check.notices)
            QCOMPARE(notice.at, at(5));
        // A device known before keeps the time it was first seen.
        for (const Device& device : check.known)
            QCOMPARE(device.firstSeen,
                     DeviceTrust::deviceSet(before).contains(device.id + ' ' + device.fingerprint) ? at(0) : at(5));
    }

    void noticesReadInBothLanguages()
    {
        // The text shows the first 16 of the 64 digits, in groups of four. The id "l1" does not
        // appear, as the device has a name.
        const Notice added{Change::NewDevice, QStringLiteral("l1"), QStringLiteral("Laptop"), kFpA, QString(), at(1)};
        QCOMPARE(DeviceTrust::noticeText(added, QStringLiteral("bob"), Language::English),
                 QStringLiteral("bob has a new device: Laptop · e431 21c4 13ba 1a4d"));
        QCOMPARE(DeviceTrust::noticeText(added, QStringLiteral("bob"), Language::Swedish),
                 QStringLiteral("bob har en ny enhet: Laptop · e431 21c4 13ba 1a4d"));
        // The new fingerprint comes before the old one in the initializer, while the text reads
        // old → new: A's digits first, then B's.
        const Notice changed{Change::KeyChanged, QStringLiteral("l1"), QStringLiteral("Laptop"), kFpB, kFpA, at(1)};
        QCOMPARE(DeviceTrust::noticeText(changed, QStringLiteral("bob"), Language::English),
                 QStringLiteral("bob's key for device Laptop changed: e431 21c4 13ba 1a4d → 16ea 753e aefa 0164"));
        // Both names hold place markers on purpose. If they were filled in by chained arg() calls,
        // a later call could replace the "%2" inside "b%2" with the device name.
        const Notice removed{Change::DeviceRemoved, QStringLiteral("l1"), QStringLiteral("50% %1"), kFpA, {}, at(1)};
        // A name from the service is put in once, as it is.
        QCOMPARE(DeviceTrust::noticeText(removed, QStringLiteral("b%2"), Language::English),
                 QStringLiteral("b%2 removed a device: 50% %1"));

        // An own device, with the local time it was first seen on the clock the user chose.
        const QDateTime evening(QDate(2026, 3, 1), QTime(18, 40));
        // The time is built without a zone and so is local. A UTC time such as at() gives would
        // print a different hour depending on where the test runs.
        const Notice own{Change::NewDevice, QStringLiteral("l1"), QStringLiteral("Laptop"), kFpA, QString(), evening};
        QCOMPARE(
            DeviceTrust::ownNoticeText(own, Language::English),
            QStringLiteral("New device on your account: Laptop · e431 21c4 13ba 1a4d, first seen 2026-03-01 18:40"));
        // Only the hour's form changes with the clock style: 18:40 becomes 18 − 12 = 6:40 PM,
        // without a leading zero. The date keeps its form.
        QCOMPARE(
            DeviceTrust::ownNoticeText(own, Language::English, ChatFormat::ClockStyle::TwelveHour),
            QStringLiteral("New device on your account: Laptop · e431 21c4 13ba 1a4d, first seen 2026-03-01 6:40 PM"));
        QCOMPARE(DeviceTrust::ownNoticeText(own, Language::Swedish, ChatFormat::ClockStyle::TwelveHour),
                 QStringLiteral(
                     "Ny enhet på ditt konto: Laptop · e431 21c4 13ba 1a4d, sedd första gången 2026-03-01 6:40 em"));
    }

    void noticesGoInByTime()
    {
        const auto message = [](const QString& text, const QDateTime& time) {
            return ChatCore::HistoryEntry{QStringLiteral("bob"), text, time, false, false};
        };
        const auto notice = [](const QString& text, const QDateTime& time) {
            return ChatCore::HistoryEntry{QString(), text, time, false, true};
        };
        // m2 and n2 share minute 2, which fixes the rule for ties: the message goes first. n9 is
        // later than every message and must still be appended at the end.
        const QList<ChatCore::HistoryEntry> merged =
            ChatCore::withNotices({message("m1", at(1)), message("m2", at(2)), message("m3", at(4))},
                                  {notice("n2", at(2)), notice("n3", at(3)), notice("n9", at(9))});
        QStringList order;
        for (const ChatCore::HistoryEntry& entry : merged)
            order.append(entry.text);
        QCOMPARE(order, (QStringList{"m1", "m2", "n2", "n3", "m3", "n9"}));
        // A notice breaks a group of one author and becomes a row of its own.
        const QList<ChatCore::HistoryRow> rows = ChatCore::historyRows(merged, at(0).date(), Language::English);
        // The rows are: 0 separator, 1 m1, 2 m2, 3 n2, 4 n3, 5 m3, 6 n9. The indexes below depend
        // on this layout.
        QCOMPARE(rows.size(), 7); // the date separator, three messages, three notices
        QCOMPARE(rows.at(3).kind, ChatCore::HistoryRow::Kind::Notice);
        QCOMPARE(rows.at(3).separatorText, QStringLiteral("n2"));
        // n2 ends the group of m1 and m2, so m2 is its last message. m3 has a notice on both sides
        // and stands alone, although all three are from bob.
        QCOMPARE(rows.at(2).message.position, ChatCore::GroupPosition::Last);
        QCOMPARE(rows.at(5).message.position, ChatCore::GroupPosition::Single);
    }

    void fingerprintsAreShownInGroups()
    {
        // The Verify dialog's two lines of eight groups: every digit once, in order.
        const QString lines = DeviceTrust::fingerprintLines(kFpA);
        // 64 digits make 16 groups of four. A line break takes the place of the space between the
        // eighth and ninth group.
        QCOMPARE(lines,
                 QStringLiteral("e431 21c4 13ba 1a4d 0c97 7691 44c0 c9e8\n4aa2 92f3 06db a623 19e2 acb7 a31f e1e3"));
        QCOMPARE(DeviceTrust::groupedFingerprint(kFpA), QString(lines).replace('\n', ' '));
    }

    void safetyNumberKnownAnswer()
    {
        // The vector of the trust-model page, computed there in a few lines of Python.
        const QStringList alice{QStringLiteral("28b00b5fea2147230000000000000000000000000000000000000000000000aa")};
        // Each is 4 + 60 = 64 digits, the length of a real fingerprint. They are listed out of
        // order, 9c1e before 0000, so the result can't depend on the caller sorting them.
        const QStringList bob{QStringLiteral("9c1e") + QString(60, '1'), QStringLiteral("0000") + QString(60, 'f')};
        const QString expected =
            QStringLiteral("46525 54729 46142 53400 06476 26725 39935 68487 37287 61617 25018 59042");
        QCOMPARE(DeviceTrust::safetyNumber(QStringLiteral("alice"), alice, QStringLiteral("bob"), bob), expected);
        // Either side computes it, in any order of devices and any letter case of the name.
        QCOMPARE(
            DeviceTrust::safetyNumber(QStringLiteral("Bob"), {bob.at(1), bob.at(0)}, QStringLiteral("alice"), alice),
            expected);
        // Another device on either side changes it; no device on one side gives none.
        QVERIFY(DeviceTrust::safetyNumber(QStringLiteral("alice"), alice, QStringLiteral("bob"), {bob.at(0)})
                != expected);
        QVERIFY(
            DeviceTrust::safetyNumber(QStringLiteral("alice"), alice + QStringList{kFpA}, QStringLiteral("bob"), bob)
            != expected);
        // An empty result keeps a number made from one side alone from being shown as something to
        // compare.
        QVERIFY(DeviceTrust::safetyNumber(QStringLiteral("alice"), alice, QStringLiteral("bob"), {}).isEmpty());
        // Twelve groups of five digits, 60 digits in all.
        QCOMPARE(expected.split(' ').size(), 12);
    }
};

// No GUI is needed, so a core application is enough. The .moc include below is required because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDeviceTrust)
#include "test_devicetrust.moc"
