// Malformed requests, uploads, groups and unknown routes: every failure is a
// JSON answer and the service keeps serving.
#include "devsupport/serviceprocess.h"
#include "tests/service/serviceclient.h"

#include <QtTest>

namespace {

constexpr int kKiB = 1024;
constexpr int kMiB = 1024 * 1024;

// Builds a file of exactly the given size: the signature's 8 bytes count towards it, so png(100)
// is 8 + 92 bytes. That lets the upload tests hit a size limit to the byte. A size below 8 would
// still give the 8-byte signature.
QByteArray png(int size = 64)
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    bytes += QByteArray(size - bytes.size(), '\x01');
    return bytes;
}
// Only the leading bytes are those of a real JPEG; the rest is filler, 64 bytes in all. The filler
// differs between the four helpers, so one picture cannot pass for another.
QByteArray jpeg() { return QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(60, '\x02'); }
QByteArray gif() { return QByteArray("GIF89a") + QByteArray(60, '\x03'); }
// The explicit length is needed because the header contains zero bytes. Without it QByteArray
// would stop at the first one and keep just 5 of the 16.
QByteArray webp() { return QByteArray("RIFF\x10\x00\x00\x00WEBPVP8 ", 16) + QByteArray(48, '\x04'); }

// The type is compared by its start, so a charset parameter may follow it. A JSON answer without a
// message does not count.
bool isJsonMessage(const HttpReply& reply)
{
    return reply.header("Content-Type").startsWith("application/json") && !reply.message().isEmpty();
}

} // namespace

// All tests share one running service and two signed-in users, so what one test stores is there
// for the next. Alice collects groups, pictures and profile text along the way. Bob must never
// upload a profile picture or join a group: unknownRoutes and groupAccessAndIcons count on him
// having neither.
class TestServiceRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void malformedBodies_data();
    void malformedBodies();
    void unknownRoutes_data();
    void unknownRoutes();
    void avatarUploads_data();
    void avatarUploads();
    void picturesAskedAgain_data();
    void picturesAskedAgain();
    void profileText_data();
    void profileText();
    void groups_data();
    void groups();
    void groupAccessAndIcons();

private:
    // Declared before the clients, and members are destroyed in reverse order, so the clients go
    // first.
    ServiceProcess service_;
    // Held by pointer because a client needs the base URL, which is known only once the service
    // has started.
    std::unique_ptr<ServiceClient> alice_;
    std::unique_ptr<ServiceClient> bob_;
};

// Qt Test runs this once before the first test and skips all of them if it fails, so the tests can
// use both clients without checking.
void TestServiceRequests::initTestCase()
{
    QVERIFY2(service_.start(), qPrintable(service_.errorString()));
    alice_ = std::make_unique<ServiceClient>(service_.baseUrl());
    bob_ = std::make_unique<ServiceClient>(service_.baseUrl());
    QVERIFY(alice_->signUpAndIn(QStringLiteral("alice")));
    QVERIFY(bob_->signUpAndIn(QStringLiteral("bob")));
}

// Also a check in itself: the process must have survived every bad request to end cleanly here.
void TestServiceRequests::cleanupTestCase() { QVERIFY(service_.stop()); }

void TestServiceRequests::malformedBodies_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const QByteArray validSend = R"({"to":"bob","text":"hi","encrypted":0})";
    QTest::newRow("not JSON") << "/api/chat/send" << QByteArray("{\"to\": \"bob\",") << 400;
    // The length is given because the first byte is zero; as a plain C string this body would be
    // empty.
    QTest::newRow("binary junk") << "/api/chat/send" << QByteArray("\x00\xff\xfe{", 4) << 400;
    // The object inside is a valid send, so the array around it is the only thing wrong.
    QTest::newRow("array for object") << "/api/chat/send" << QByteArray("[" + validSend + "]") << 400;
    QTest::newRow("string for object") << "/api/groups" << QByteArray("\"name\"") << 400;
    QTest::newRow("null for object") << "/api/chat/device-key" << QByteArray("null") << 400;
    QTest::newRow("number for text") << "/api/chat/send" << QByteArray(R"({"to":"bob","text":5})") << 400;
    QTest::newRow("object for name") << "/api/groups" << QByteArray(R"({"name":{"a":1}})") << 400;
    QTest::newRow("bool for bio") << "/api/profile/update" << QByteArray(R"({"bio":true})") << 400;
    QTest::newRow("register: array") << "/api/auth/register" << QByteArray("[]") << 400;
    QTest::newRow("login: rememberMe as text")
        << "/api/auth/login" << QByteArray(R"({"username":"alice","password":"x","rememberMe":"yes"})") << 400;
    // Well-formed JSON whose only fault is its size: 300 KiB of text against a limit of 256 KiB.
    // Hence 413 and not 400.
    QTest::newRow("JSON over 256 KiB") << "/api/chat/send"
                                       << QByteArray(R"({"to":"bob","text":")" + QByteArray(300 * kKiB, 'a') + "\"}")
                                       << 413;
    // Spaces are not a JSON document either, yet 413 is expected: size is judged before content.
    // The same goes for the sign-in row below, 1 KiB over its limit.
    QTest::newRow("body over 6 MiB") << "/api/profile/update" << QByteArray(7 * kMiB, ' ') << 413;
    QTest::newRow("sign-in over 256 KiB") << "/api/auth/login" << QByteArray(257 * kKiB, ' ') << 413;
}

void TestServiceRequests::malformedBodies()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Alice is signed in, so a missing session cannot be what refuses the body.
    const HttpReply reply = alice_->post(path, body);
    QVERIFY2(reply.status == status, reply.describe());
    QVERIFY2(isJsonMessage(reply), reply.describe());
    // The service goes on serving, on this connection or a new one.
    const HttpReply next = alice_->get(QStringLiteral("/api/me"));
    QVERIFY2(next.status == 200, next.describe());
    QCOMPARE(next.object().value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
}

void TestServiceRequests::unknownRoutes_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("unknown path") << "GET"
                                  << "/nothing/here";
    QTest::newRow("root") << "GET"
                          << "/";
    QTest::newRow("unknown API path") << "POST"
                                      << "/api/chat/delete";
    // The path exists, but for another method. The service answers 404 here too, not 405.
    QTest::newRow("GET of a POST route") << "GET"
                                         << "/api/auth/login";
    QTest::newRow("avatar of unknown user") << "GET"
                                            << "/api/users/nobody/avatar";
    // Bob exists but has no picture, and the answer is the same as for an unknown user.
    QTest::newRow("avatar never uploaded") << "GET"
                                           << "/api/users/bob/avatar";
    // An id nobody created gets the same status as a group the caller does not belong to, which
    // groupAccessAndIcons checks.
    QTest::newRow("unknown group") << "GET"
                                   << "/api/groups/0123456789abcdef0123456789abcdef";
}

void TestServiceRequests::unknownRoutes()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    // Anything other than GET is sent as a POST with an empty object, so the body gives no reason
    // for a refusal.
    const HttpReply reply = method == QLatin1String("GET") ? alice_->get(path) : alice_->post(path, "{}");
    QVERIFY2(reply.status == 404, reply.describe());
    QVERIFY2(isJsonMessage(reply), reply.describe());
    // Guards against an HTML error page in place of the service's own answer.
    QVERIFY(!reply.body.contains("<html"));
    // Every answer names the service and its version, for the client's About page.
    QVERIFY2(reply.header("Server").startsWith("kestrune-service/"), reply.header("Server").constData());
    // sizeof counts the terminating zero: the prefix has 17 characters, sizeof gives 18, so the
    // header needs at least 19. That means two or more characters of version after the slash;
    // "1.0" makes 20 and passes.
    QVERIFY(reply.header("Server").size() > int(sizeof("kestrune-service/")));
}

void TestServiceRequests::avatarUploads_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    // The content type expected when the picture is fetched. Refused rows leave it empty, since it
    // is not read for them.
    QTest::addColumn<QByteArray>("servedType");
    QTest::newRow("PNG") << QByteArray("avatar") << QByteArray("avatar.png") << png() << 200 << QByteArray("image/png");
    QTest::newRow("JPEG named .jpg") << QByteArray("avatar") << QByteArray("avatar.jpg") << jpeg() << 200
                                     << QByteArray("image/jpeg");
    QTest::newRow("GIF") << QByteArray("avatar") << QByteArray("avatar.gif") << gif() << 200 << QByteArray("image/gif");
    QTest::newRow("WebP") << QByteArray("avatar") << QByteArray("avatar.webp") << webp() << 200
                          << QByteArray("image/webp");
    // Together with the next row this shows that the leading bytes decide and the file name does
    // not: a PNG called .txt is taken, text called .png is not.
    QTest::newRow("PNG named .txt still a PNG")
        << QByteArray("avatar") << QByteArray("avatar.txt") << png() << 200 << QByteArray("image/png");
    QTest::newRow("text named .png") << QByteArray("avatar") << QByteArray("avatar.png") << QByteArray("<svg>not</svg>")
                                     << 415 << QByteArray();
    QTest::newRow("empty file") << QByteArray("avatar") << QByteArray("avatar.png") << QByteArray() << 415
                                << QByteArray();
    QTest::newRow("wrong field") << QByteArray("picture") << QByteArray("avatar.png") << png() << 400 << QByteArray();
    // The limit is inclusive: 5 * 1,048,576 = 5,242,880 bytes pass, and one byte more in the next
    // row gets 413.
    QTest::newRow("exactly 5 MiB") << QByteArray("avatar") << QByteArray("avatar.png") << png(5 * kMiB) << 200
                                   << QByteArray("image/png");
    // This request still fits within the 6 MiB allowed for a body, so the limit on the picture
    // itself has to refuse it. The 7 MiB row below breaks both limits.
    QTest::newRow("over 5 MiB") << QByteArray("avatar") << QByteArray("avatar.png") << png(5 * kMiB + 1) << 413
                                << QByteArray();
    QTest::newRow("over 6 MiB") << QByteArray("avatar") << QByteArray("avatar.png") << png(7 * kMiB) << 413
                                << QByteArray();
}

void TestServiceRequests::avatarUploads()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QByteArray, servedType);
    // Fetched as bob, so the picture is also shown to reach other users. A refused row is compared
    // with whatever the last accepted row left behind.
    const QByteArray before = bob_->get(QStringLiteral("/api/users/alice/avatar")).body;
    // Each row declares image/png, whatever its bytes are. The JPEG, GIF and WebP rows are still
    // served under their real type, so the declared type has no say either.
    const HttpReply reply =
        alice_->postMultipart(QStringLiteral("/api/profile/avatar/upload"), field, fileName, "image/png", bytes);
    QVERIFY2(reply.status == status, reply.describe());
    const HttpReply served = bob_->get(QStringLiteral("/api/users/alice/avatar"));
    if (status == 200) {
        QCOMPARE(reply.object().value(QStringLiteral("avatarUrl")).toString(),
                 QStringLiteral("/api/users/alice/avatar"));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.header("Content-Type"), servedType);
        QVERIFY(served.body == bytes);
    } else {
        QVERIFY2(isJsonMessage(reply), reply.describe());
        QVERIFY(served.body == before); // a refused upload changes nothing
    }
    // Alice's client must still get answers after a refused upload, even one cut off for its size.
    QCOMPARE(alice_->get(QStringLiteral("/api/me")).status, 200);
}

// A picture is served with an ETag; asked again with it, the service says
// "unchanged" without the bytes, until a new upload brings a new tag.
void TestServiceRequests::picturesAskedAgain_data()
{
    QTest::addColumn<bool>("groupIcon");
    QTest::newRow("profile picture") << false;
    QTest::newRow("server icon") << true;
}

void TestServiceRequests::picturesAskedAgain()
{
    QFETCH(bool, groupIcon);
    // The profile picture is the default; the group row replaces all three values. A profile
    // picture is uploaded and read at different paths, a group icon at one and the same.
    QString path = QStringLiteral("/api/users/alice/avatar");
    QString upload = QStringLiteral("/api/profile/avatar/upload");
    QByteArray field = "avatar";
    if (groupIcon) {
        // This group stays in alice's list for the rest of the run, which is why groups() looks at
        // the last entry and not at the count.
        const HttpReply group = alice_->postJson(QStringLiteral("/api/groups"), {{"name", "Bilder"}});
        QVERIFY2(group.status == 201, group.describe());
        const QString id = group.object().value(QStringLiteral("groupId")).toString();
        path = QStringLiteral("/api/groups/%1/icon").arg(id);
        upload = path;
        field = "icon";
    }
    const QByteArray first = png(100);
    const QByteArray second = png(200);
    QCOMPARE(alice_->postMultipart(upload, field, "a.png", "image/png", first).status, 200);
    const HttpReply served = alice_->get(path);
    QCOMPARE(served.status, 200);
    const QByteArray tag = served.header("ETag");
    // An ETag is a quoted string. More than two characters means there is something between the
    // quotes, and a weak tag, which starts with W/, would fail.
    QVERIFY(tag.startsWith('"') && tag.endsWith('"') && tag.size() > 2);

    const HttpReply unchanged = alice_->get(path, tag);
    QVERIFY2(unchanged.status == 304, unchanged.describe());
    // A 304 carries no body; the client is expected to reuse the bytes it has.
    QVERIFY(unchanged.body.isEmpty());
    QCOMPARE(unchanged.header("ETag"), tag);
    // A tag that does not match gets the whole picture, so the 304 above came from comparing tags
    // and not merely from one being sent.
    QCOMPARE(alice_->get(path, "\"other\"").body, first);

    QCOMPARE(alice_->postMultipart(upload, field, "b.png", "image/png", second).status, 200);
    // Asks with the old tag on purpose: a service that kept the tag across uploads would answer
    // 304 and leave the client with the old picture.
    const HttpReply changed = alice_->get(path, tag);
    QVERIFY2(changed.status == 200, changed.describe());
    QCOMPARE(changed.body, second);
    QVERIFY(!changed.header("ETag").isEmpty() && changed.header("ETag") != tag);
}

void TestServiceRequests::profileText_data()
{
    QTest::addColumn<QString>("bio");
    QTest::addColumn<int>("status");
    QTest::newRow("ordinary") << QStringLiteral("Hej! Jag heter Alice.") << 200;
    // Each emoji is one code point but two UTF-16 units, so this text has a QString size of 1000.
    // It passes only if the limit of 500 counts code points.
    QTest::newRow("500 emoji count as 500 characters") << QString(QStringLiteral("😀")).repeated(500) << 200;
    // An empty text is a valid update, and it clears the bio.
    QTest::newRow("empty") << QString() << 200;
    // One over the limit. The bio has to stay as it was, so cutting the text to 500 characters
    // would fail as well.
    QTest::newRow("501 characters") << QString(501, QLatin1Char('b')) << 400;
}

void TestServiceRequests::profileText()
{
    QFETCH(QString, bio);
    QFETCH(int, status);
    const QString before = alice_->get(QStringLiteral("/api/me")).object().value(QStringLiteral("bio")).toString();
    const HttpReply reply = alice_->postJson(QStringLiteral("/api/profile/update"), {{"bio", bio}});
    QVERIFY2(reply.status == status, reply.describe());
    const QString after = alice_->get(QStringLiteral("/api/me")).object().value(QStringLiteral("bio")).toString();
    // An accepted text comes back unchanged; after a refusal the old one is still there.
    QCOMPARE(after, status == 200 ? bio : before);
}

void TestServiceRequests::groups_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    // Name and description as they should be stored, after trimming. Refused rows leave them
    // empty, as the test returns before reading them.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::newRow("trimmed") << QJsonObject{{"name", "  Bokklubben  "}, {"description", " Vi läser "}} << 201
                             << "Bokklubben"
                             << "Vi läser";
    QTest::newRow("no description") << QJsonObject{{"name", "Solo"}} << 201 << "Solo"
                                    << "";
    // Exactly at the limit, and the next row is one over: 32 characters pass, 33 do not.
    QTest::newRow("32 characters") << QJsonObject{{"name", QString(32, QLatin1Char('g'))}} << 201
                                   << QString(32, QLatin1Char('g')) << "";
    QTest::newRow("33 characters") << QJsonObject{{"name", QString(33, QLatin1Char('g'))}} << 400 << ""
                                   << "";
    // Only spaces, so trimming leaves nothing, and that counts as no name.
    QTest::newRow("blank name") << QJsonObject{{"name", "   "}} << 400 << ""
                                << "";
    QTest::newRow("no name") << QJsonObject{{"description", "x"}} << 400 << ""
                             << "";
    // The name is valid here, so the 201-character description alone causes the refusal.
    QTest::newRow("description over 200")
        << QJsonObject{{"name", "Long"}, {"description", QString(201, QLatin1Char('d'))}} << 400 << ""
        << "";
}

void TestServiceRequests::groups()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    QFETCH(QString, name);
    QFETCH(QString, description);
    const HttpReply reply = alice_->postJson(QStringLiteral("/api/groups"), body);
    QVERIFY2(reply.status == status, reply.describe());
    if (status != 201) {
        QVERIFY(isJsonMessage(reply));
        return;
    }
    const QJsonObject group = reply.object();
    const QString id = group.value(QStringLiteral("groupId")).toString();
    QVERIFY(!id.isEmpty());
    QCOMPARE(group.value(QStringLiteral("name")).toString(), name);
    QCOMPARE(group.value(QStringLiteral("description")).toString(), description);
    QCOMPARE(group.value(QStringLiteral("owner")).toString(), QStringLiteral("alice"));
    // A new group has no icon, but the field must still be there as a string. A missing key would
    // read as undefined and fail.
    QVERIFY(group.value(QStringLiteral("iconUrl")).isString());
    // Listed last, in creation order, and readable by its member.
    const QJsonArray listed = alice_->get(QStringLiteral("/api/groups")).array();
    // Earlier rows and tests have left groups behind, so only the last entry can be the new one.
    QCOMPARE(listed.last().toObject().value(QStringLiteral("groupId")).toString(), id);
    const HttpReply loaded = alice_->get(QStringLiteral("/api/groups/") + id);
    QCOMPARE(loaded.status, 200);
    QCOMPARE(loaded.object().value(QStringLiteral("name")).toString(), name);
    // The creator becomes a member without a separate step, and is the only one.
    QCOMPARE(loaded.object().value(QStringLiteral("members")).toArray(), QJsonArray{QStringLiteral("alice")});
}

void TestServiceRequests::groupAccessAndIcons()
{
    const HttpReply created = alice_->postJson(QStringLiteral("/api/groups"), {{"name", "Ikoner"}});
    QCOMPARE(created.status, 201);
    const QString id = created.object().value(QStringLiteral("groupId")).toString();
    const QString iconPath = QStringLiteral("/api/groups/%1/icon").arg(id);

    // Not a member: the group does not exist for bob.
    QCOMPARE(bob_->get(QStringLiteral("/api/groups/") + id).status, 404);
    // Holds only as long as no other test puts bob in a group.
    QVERIFY(bob_->get(QStringLiteral("/api/groups")).array().isEmpty());
    // A valid picture in the right field, so that only bob's missing membership can be the reason.
    QCOMPARE(bob_->postMultipart(iconPath, "icon", "icon.png", "image/png", png()).status, 404);
    QCOMPARE(alice_->get(iconPath).status, 404); // no icon yet

    // Only the first four of a GIF's six signature bytes: too little to be recognised as a
    // picture.
    QCOMPARE(alice_->postMultipart(iconPath, "icon", "icon.png", "image/png", QByteArray("GIF8")).status, 415);
    QCOMPARE(alice_->postMultipart(iconPath, "avatar", "icon.png", "image/png", png()).status, 400);
    // One byte over 2 MiB. The limit for icons is lower than the 5 MiB for profile pictures, which
    // would let this file through.
    QCOMPARE(alice_->postMultipart(iconPath, "icon", "icon.png", "image/png", png(2 * kMiB + 1)).status, 413);
    const HttpReply uploaded = alice_->postMultipart(iconPath, "icon", "icon.gif", "image/gif", gif());
    QVERIFY2(uploaded.status == 200, uploaded.describe());
    QCOMPARE(uploaded.object().value(QStringLiteral("iconUrl")).toString(), iconPath);
    const HttpReply served = alice_->get(iconPath);
    QCOMPARE(served.status, 200);
    QCOMPARE(served.header("Content-Type"), QByteArray("image/gif"));
    QCOMPARE(served.body, gif());
    // Alice has just read this path, so the icon exists and bob's 404 now comes from not being a
    // member. Before the upload it would have proved nothing, as alice got 404 too.
    QCOMPARE(bob_->get(iconPath).status, 404);
    // Loading the group again shows that the icon's address was stored with it and not just
    // returned by the upload.
    QCOMPARE(alice_->get(QStringLiteral("/api/groups/") + id).object().value(QStringLiteral("iconUrl")).toString(),
             iconPath);
}

QTEST_GUILESS_MAIN(TestServiceRequests)
#include "test_service_requests.moc"
