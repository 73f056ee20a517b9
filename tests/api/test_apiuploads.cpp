// The two multipart uploads: profile picture and server icon.
#include "tests/api/apitestsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

namespace {
using Reply = FakeHttpServer::Reply;

// Used for both timeouts in silentServiceFailsTheUpload(), to keep that case quick.
constexpr int kShortTimeoutMs = 150;
// In a row's expected arguments: the toolkit's own failure text for the call.
const QString kToolkitText = QStringLiteral("<toolkit text>");
// Set once by the sign-in in initTestCase() and then looked for in the requests of later slots.
const QByteArray kSessionCookie = "kestrune_session=s3cr3t";
// Bytes that would not survive a text conversion: a PNG signature, NULs and a
// multipart boundary look-alike.
const QByteArray kImageBytes =
    QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray("\r\n--\r\n") + QByteArray(3000, '\xff');
} // namespace

// Most slots share one signed-in client and one fake server. The default reply and the recorded
// requests carry over from slot to slot, so a slot that depends on them sets or clears them before
// its call.
class TestApiUploads : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerUnderTest> fixture_;
    FakeHttpServer* server_ = nullptr;
    std::unique_ptr<ApiClient> api_;
    QTemporaryDir files_;

    QString imageFile(const QString& name) const { return files_.filePath(name); }
    // The "missing" directory is never created, so this path cannot be opened.
    QString missingFile() const { return files_.filePath(QStringLiteral("missing/none.png")); }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ServerUnderTest>();
        QVERIFY(fixture_->start());
        server_ = &fixture_->server;
        QVERIFY(files_.isValid());
        // All files hold the same bytes, so differences in the file name and type sent can only
        // come from the names.
        for (const char* name : {"photo.PNG", "face.jpeg", "logo.JPG", "my.icon.WebP", "noextension"}) {
            QFile file(imageFile(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kImageBytes);
        }
        api_ = std::make_unique<ApiClient>();

        // An earlier sign-in leaves the session cookie in the jar.
        server_->setRoute("POST", "/api/auth/login",
                          Reply::json(200, "{}").withHeader("Set-Cookie", kSessionCookie + "; Path=/; HttpOnly"));
        QSignalSpy signedIn(api_.get(), &ApiClient::loginSucceeded);
        api_->login(QStringLiteral("alice"), QStringLiteral("pw"), false);
        // The cookie arrives with this answer, so the uploads must not start before it.
        QVERIFY(signedIn.wait());
        // Removes the login route and request, so that the slots begin with the default reply and
        // a count of zero.
        server_->clearRoutes();
        server_->clearRequests();
    }
    void cleanupTestCase()
    {
        api_.reset();
        fixture_.reset();
    }

    void multipartRequest_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QByteArray>("partType");

        // The path is captured by value because the call runs later, when this data function has
        // already returned.
        const auto avatar = [this](const char* name) {
            const QString path = imageFile(QString::fromLatin1(name));
            return Call([path](ApiClient& a) { a.uploadAvatar(path); });
        };
        const auto icon = [this](const char* group, const char* name) {
            const QString path = imageFile(QString::fromLatin1(name));
            const QString id = QString::fromLatin1(group);
            return Call([id, path](ApiClient& a) { a.uploadServerIcon(id, path); });
        };
        // The file's own name is not sent. A fixed base name gets the lower-cased extension:
        // photo.PNG becomes avatar.png with the type image/png.
        QTest::newRow("avatar, PNG in capitals")
            << avatar("photo.PNG") << QByteArray("/api/profile/avatar/upload")
            << QByteArray(R"(form-data; name="avatar"; filename="avatar.png")") << QByteArray("image/png");
        QTest::newRow("avatar, jpeg stays jpeg")
            << avatar("face.jpeg") << QByteArray("/api/profile/avatar/upload")
            << QByteArray(R"(form-data; name="avatar"; filename="avatar.jpeg")") << QByteArray("image/jpeg");
        // The type is put together from the extension, so JPG gives image/jpg and not image/jpeg.
        QTest::newRow("icon, JPG in capitals")
            << icon("g1", "logo.JPG") << QByteArray("/api/groups/g1/icon")
            << QByteArray(R"(form-data; name="icon"; filename="icon.jpg")") << QByteArray("image/jpg");
        // "my.icon.WebP" yields webp, the part after the last dot. In the path the id "g 1/x?"
        // stays one segment, as g%201%2Fx%3F.
        QTest::newRow("icon, last dot decides, odd group id")
            << icon("g 1/x?", "my.icon.WebP") << QByteArray("/api/groups/g%201%2Fx%3F/icon")
            << QByteArray(R"(form-data; name="icon"; filename="icon.webp")") << QByteArray("image/webp");
        // With no dot the extension is empty, which leaves the trailing dot in "avatar." and the
        // bare type "image/". The file is still sent.
        QTest::newRow("avatar without extension")
            << avatar("noextension") << QByteArray("/api/profile/avatar/upload")
            << QByteArray(R"(form-data; name="avatar"; filename="avatar.")") << QByteArray("image/");
    }
    void multipartRequest()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, disposition);
        QFETCH(QByteArray, partType);

        server_->setDefaultReply(Reply::json(200, "{}"));
        server_->clearRequests();
        call(*api_);
        QTRY_COMPARE(server_->requestCount(), 1);
        const FakeHttpServer::Request request = server_->lastRequest();

        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, target);
        // Only the start is compared because the boundary parameter follows it.
        QVERIFY2(request.header("Content-Type").startsWith("multipart/form-data"), request.header("Content-Type"));
        // None of the JSON template's headers, but the session cookie.
        QVERIFY(!request.hasHeader("X-Device-Token"));
        QVERIFY(!request.hasHeader("X-Device-Name"));
        QVERIFY2(request.header("Cookie").contains(kSessionCookie), request.header("Cookie").constData());

        const QList<FakeHttpServer::Part> parts = FakeHttpServer::multipartParts(request);
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.first().header("Content-Disposition"), disposition);
        QCOMPARE(parts.first().header("Content-Type"), partType);
        // Compares every byte, so a text conversion, a cut at a NUL or a split at the look-alike
        // boundary would fail here.
        QCOMPARE(parts.first().body, kImageBytes);
    }

    void jsonCallsCarryTheSessionCookieToo()
    {
        // Answers with an empty list, so that the call ends in conversationsLoaded.
        server_->setDefaultReply(Reply::json(200, "[]"));
        server_->clearRequests();
        QSignalSpy loaded(api_.get(), &ApiClient::conversationsLoaded);
        api_->fetchConversations();
        QVERIFY(loaded.wait());
        QCOMPARE(server_->requestCount(), 1);
        QVERIFY(server_->lastRequest().header("Cookie").contains(kSessionCookie));
    }

    void uploadOutcomes_data()
    {
        // Chooses between uploadServerIcon() for group g7 and uploadAvatar(). The arguments column
        // is what the named signal must carry.
        QTest::addColumn<bool>("icon");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QByteArray>("signal"); // empty: no signal at all
        QTest::addColumn<QVariantList>("arguments");

        const QString photo = imageFile(QStringLiteral("photo.PNG"));
        // An empty answer still counts as saved; the status decides. The second argument is the
        // local path that was uploaded.
        QTest::newRow("avatar saved") << false << Reply::json(200, "") << QByteArray("avatarUploaded")
                                      << QVariantList{true, photo};
        // The refusal follows avatarUploaded(false, path) with the service's reason.
        QTest::newRow("avatar refused, with the service's reason")
            << false << Reply::json(413, R"({"message":"Too big"})") << QByteArray("avatarUploadFailed")
            << QVariantList{QStringLiteral("Too big")};
        QTest::newRow("icon with url") << true << Reply::json(200, R"({"iconUrl":"/icons/g7.png"})")
                                       << QByteArray("serverIconUploaded")
                                       << QVariantList{QStringLiteral("g7"), QStringLiteral("/icons/g7.png")};
        // An answer without an iconUrl is still a success, reported with an empty url. The next
        // row expects the same of an answer that is not JSON at all.
        QTest::newRow("icon without url")
            << true << Reply::json(200, R"({"ok":true})") << QByteArray("serverIconUploaded")
            << QVariantList{QStringLiteral("g7"), QString()};
        QTest::newRow("icon answer not json") << true << Reply::text(200, "fine") << QByteArray("serverIconUploaded")
                                              << QVariantList{QStringLiteral("g7"), QString()};
        QTest::newRow("icon refused: the service's words")
            << true << Reply::json(403, R"({"message":"Only the owner can change the icon."})")
            << QByteArray("serverIconUploadFailed")
            << QVariantList{QStringLiteral("g7"), QStringLiteral("Only the owner can change the icon.")};
        // The iconUrl in a failed answer must not turn it into a success. The answer has no
        // "message", so the expected text is filled in by uploadOutcomes().
        QTest::newRow("icon refused without words: the toolkit's text")
            << true << Reply::json(500, R"({"iconUrl":"/x"})") << QByteArray("serverIconUploadFailed")
            << QVariantList{QStringLiteral("g7"), kToolkitText};
    }
    void uploadOutcomes()
    {
        QFETCH(bool, icon);
        QFETCH(Reply, reply);
        QFETCH(QByteArray, signal);
        QFETCH(QVariantList, arguments);

        server_->setDefaultReply(reply);
        // The size is tested first because one row has a single argument. The text is fetched
        // before the watcher and recorder exist, so nothing done to obtain it is counted as part
        // of the upload.
        if (arguments.size() == 2 && arguments.at(1) == kToolkitText)
            arguments[1] = toolkitErrorText(*server_, "POST", QStringLiteral("/api/groups/g7/icon"));
        ReplyWatcher handled;
        SignalRecorder recorder(api_.get());
        if (icon)
            api_->uploadServerIcon(QStringLiteral("g7"), imageFile(QStringLiteral("logo.JPG")));
        else
            api_->uploadAvatar(imageFile(QStringLiteral("photo.PNG")));
        // Waits for the reply to be handled and not for a signal, so a row can also show that no
        // signal came.
        QTRY_COMPARE(handled.count(), 1);
        if (signal.isEmpty()) {
            QCOMPARE(recorder.total(), 0);
            return;
        }
        // A refused avatar gives two signals: avatarUploaded(false, path) and then the reason,
        // which is compared at the end. In the other rows the total must be one, so a stray extra
        // signal fails as well.
        if (signal == "avatarUploadFailed") {
            QCOMPARE(recorder.total(), 2);
            // The extra parentheses keep the macro from taking the comma inside the braces as a
            // separator between its arguments.
            QCOMPARE(recorder.spy("avatarUploaded").first(),
                     (QVariantList{false, imageFile(QStringLiteral("photo.PNG"))}));
        } else {
            QCOMPARE(recorder.total(), 1);
        }
        QCOMPARE(recorder.spy(signal).first(), arguments);
    }

    void missingAvatarFailsAtOnce()
    {
        server_->clearRequests();
        SignalRecorder recorder(api_.get());
        api_->uploadAvatar(missingFile());
        // Reported inside the call, before any event is processed.
        QCOMPARE(recorder.spy("avatarUploaded").count(), 1);
        QCOMPARE(recorder.spy("avatarUploaded").first(), (QVariantList{false, missingFile()}));
        // The single signal also shows that avatarUploadFailed stays quiet here, unlike after a
        // refusal by the service.
        QCOMPARE(recorder.total(), 1);
        QCOMPARE(server_->requestCount(), 0);
    }

    void missingIconSendsNothing()
    {
        server_->setDefaultReply(Reply::json(200, "[]"));
        server_->clearRequests();
        SignalRecorder recorder(api_.get());
        api_->uploadServerIcon(QStringLiteral("g1"), missingFile());
        // A later call goes through; the icon call left nothing on the wire.
        api_->fetchServers();
        // Once this answer is in, the client has demonstrably been sending. The totals of one
        // signal and one request then show that the icon call produced neither.
        QTRY_COMPARE(recorder.spy("serversLoaded").count(), 1);
        QCOMPARE(recorder.total(), 1);
        QCOMPARE(server_->requestCount(), 1);
        QCOMPARE(server_->lastRequest().target, QByteArray("/api/groups"));
    }

    void silentServiceFailsTheUpload()
    {
        FakeHttpServer silent;
        QVERIFY(silent.listen());
        // The server accepts connections but gives no answer, so only the client's timeout can end
        // the upload.
        silent.setSilent(true);
        // Points the new client at the silent server. No code in this class sets the variable
        // back, so a slot added after this one would inherit it.
        qputenv("KESTRUNE_SERVICE_URL", silent.origin().toUtf8());
        ApiClient client;
        // Must come before the upload, and must stay well below the five seconds that QTRY_COMPARE
        // waits by default.
        client.setTransferTimeouts(kShortTimeoutMs, kShortTimeoutMs);

        const QString photo = imageFile(QStringLiteral("photo.PNG"));
        QSignalSpy uploaded(&client, &ApiClient::avatarUploaded);
        client.uploadAvatar(photo);
        QTRY_COMPARE(uploaded.count(), 1);
        // A timeout is reported in the same form as a missing file: false and the path.
        QCOMPARE(uploaded.first(), (QVariantList{false, photo}));
    }
};

QTEST_GUILESS_MAIN(TestApiUploads)
#include "test_apiuploads.moc"
