// Other people's pictures in the conversation rows and the chat header: asked
// of the service once per person, asked about again (with the validator) only
// after a long while, the initials for someone without one.
#include "chat/chatsession.h"
#include "tests/ui/chatwindowfixture.h"
#include "ui/shell/contactpictures.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>

using namespace ChatWindowTest;

namespace {
const QString kMe = QStringLiteral("alice");
const QByteArray kBobPicture = "/api/users/bob/avatar";
const QByteArray kCarolPicture = "/api/users/carol/avatar";

// The picture is one flat colour saved as PNG, which loses nothing, so a test can compare the
// centre pixel exactly even after the picture has been scaled to a badge. The etag is passed with
// its own double quotes, since they are part of the header's value.
FakeHttpServer::Reply picture(const QColor& colour, const QByteArray& etag)
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return FakeHttpServer::Reply::text(200, bytes, "image/png").withHeader("ETag", etag);
}

// The colour in the middle of a label's picture; invalid without one.
QColor centreOf(const QLabel* label)
{
    // A label without a picture gives a null image; returning an invalid colour then makes a
    // comparison fail instead of reading a pixel that does not exist.
    const QImage image = label->pixmap().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}
} // namespace

class TestContactPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { fixture_.reset(); }
    void rowsAndHeaderShowPictures();
    void askedAgainOnlyAfterAWhile();
    void pictureOfTheConversationReadWithinAMinute();

private:
    bool start();
    // A conversation list with a new preview each time, so that every row is built again.
    void listConversations(const QString& preview);
    // Looked up again for each check, because listConversations() builds the rows anew and an
    // earlier pointer may be gone.
    QLabel* rowBadge(int row) const;
    QLabel* headerBadge() const { return fixture_->w.chatPage->findChild<QLabel*>(QStringLiteral("peerAvatar")); }
    QList<FakeHttpServer::Request> asked(const QByteArray& path) const;

    // Shared by both tests and declared before fixture_, so it is destroyed after the window.
    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair myKey_;
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestContactPictures::initTestCase()
{
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    // The lists are written as plain items, a short way of writing them: who
    // wrote a preview is test_proof_service's and test_chathistory's concern.
    ChatSession::setProofCheckForTests(false);
    myKey_ = storedKeyPair();
    QVERIFY(!myKey_.publicBase64.isEmpty());
}

bool TestContactPictures::start()
{
    fixture_ = std::make_unique<SignedInWindow>();
    // 1 is English, as kEnglish in test_chatview.cpp.
    if (!fixture_->start(1, kMe, myKey_.publicBase64))
        return false;
    fixture_->server.setRoute("GET", kBobPicture, picture(QColor(200, 40, 40), "\"bob-1\""));
    // Carol has no picture, and this reply carries no ETag, so there is no validator to send for
    // her later.
    fixture_->server.setRoute("GET", kCarolPicture,
                              FakeHttpServer::Reply::json(404, QByteArray(R"({"message":"No picture."})")));
    return true;
}

void TestContactPictures::listConversations(const QString& preview)
{
    // Emitted directly, as if the service had answered. Bob is row 0 and carol row 1, the order
    // the tests count on.
    emit fixture_->w.api->conversationsLoaded(
        {QJsonObject{{"peer", "bob"}, {"text", preview}}, QJsonObject{{"peer", "carol"}, {"text", preview}}});
}

QLabel* TestContactPictures::rowBadge(int row) const
{
    QListWidget* list = fixture_->w.dmList;
    return list->itemWidget(list->item(row))->findChild<QLabel*>(QStringLiteral("conversationBadge"));
}

QList<FakeHttpServer::Request> TestContactPictures::asked(const QByteArray& path) const
{
    // Returns a copy of the matching requests made so far, so a later count needs a new call.
    QList<FakeHttpServer::Request> found;
    for (const FakeHttpServer::Request& request : fixture_->server.requests()) {
        if (request.path() == path)
            found.append(request);
    }
    return found;
}

void TestContactPictures::rowsAndHeaderShowPictures()
{
    QVERIFY(start());
    listConversations(QStringLiteral("hi"));
    QVERIFY(fixture_->settle());
    // The picture comes over HTTP, so it is checked only after settle().
    QCOMPARE(centreOf(rowBadge(0)), QColor(200, 40, 40));
    QCOMPARE(rowBadge(0)->pixmap().size(), QSize(40, 40));
    QVERIFY(rowBadge(1)->pixmap().isNull());
    QCOMPARE(rowBadge(1)->text(), QStringLiteral("CA"));

    fixture_->clickItem(fixture_->w.dmList, 0);
    // No settle() after the click: the header has to show the picture already fetched for the row,
    // here scaled from 48 to 36 pixels.
    QCOMPARE(headerBadge()->pixmap().size(), QSize(36, 36));
    QCOMPARE(centreOf(headerBadge()), QColor(200, 40, 40));
    fixture_->clickItem(fixture_->w.dmList, 1);
    QVERIFY(headerBadge()->pixmap().isNull());
    QCOMPARE(headerBadge()->text(), QStringLiteral("CA"));

    // Rows built again, and conversations opened again, ask nothing more.
    for (const QString& preview : {QStringLiteral("one"), QStringLiteral("two")})
        listConversations(preview);
    fixture_->clickItem(fixture_->w.dmList, 0);
    // Gives a stray request time to reach the server before the counts below.
    QVERIFY(fixture_->settle());
    QCOMPARE(asked(kBobPicture).size(), 1);
    // The 404 is remembered too: carol is not asked about again just because she has no picture.
    QCOMPARE(asked(kCarolPicture).size(), 1);
    QCOMPARE(centreOf(rowBadge(0)), QColor(200, 40, 40));
}

void TestContactPictures::askedAgainOnlyAfterAWhile()
{
    QVERIFY(start());
    listConversations(QStringLiteral("hi"));
    QVERIFY(fixture_->settle());

    // Not yet: nothing is asked.
    Clock::setFixed(fixedNow().addSecs(ContactPictures::kRecheckSeconds - 1));
    listConversations(QStringLiteral("later"));
    QVERIFY(fixture_->settle());
    QCOMPARE(asked(kBobPicture).size(), 1);

    // Then bob's picture is asked about with its validator, and is unchanged.
    fixture_->server.setRoute("GET", kBobPicture, FakeHttpServer::Reply::text(304, QByteArray()));
    // Counted from fixedNow(), not from the previous step. One second less asked nothing, so the
    // wait ends at exactly kRecheckSeconds.
    Clock::setFixed(fixedNow().addSecs(ContactPictures::kRecheckSeconds));
    listConversations(QStringLiteral("much later"));
    QVERIFY(fixture_->settle());
    QCOMPARE(asked(kBobPicture).size(), 2);
    QCOMPARE(asked(kBobPicture).last().header("If-None-Match"), QByteArray("\"bob-1\""));
    QVERIFY(!asked(kCarolPicture).last().hasHeader("If-None-Match"));
    // The 304 had no body, so this colour can only come from the picture kept from the first
    // reply.
    QCOMPARE(centreOf(rowBadge(0)), QColor(200, 40, 40));

    // A new picture replaces the old one where it is shown; a removed one leaves the initials.
    fixture_->clickItem(fixture_->w.dmList, 0);
    fixture_->server.setRoute("GET", kBobPicture, picture(QColor(30, 160, 60), "\"bob-2\""));
    fixture_->server.setRoute("GET", kCarolPicture, picture(QColor(30, 30, 200), "\"carol-1\""));
    // One full interval after the recheck that got the 304, so that answer started a new wait.
    Clock::setFixed(fixedNow().addSecs(2 * ContactPictures::kRecheckSeconds));
    listConversations(QStringLiteral("next day"));
    QVERIFY(fixture_->settle());
    QCOMPARE(centreOf(rowBadge(0)), QColor(30, 160, 60));
    // Bob's chat was opened before the change and is not clicked again, so the header must update
    // in place.
    QCOMPARE(centreOf(headerBadge()), QColor(30, 160, 60));
    QCOMPARE(centreOf(rowBadge(1)), QColor(30, 30, 200));

    fixture_->server.setRoute("GET", kBobPicture, FakeHttpServer::Reply::json(404, QByteArray("{}")));
    Clock::setFixed(fixedNow().addSecs(3 * ContactPictures::kRecheckSeconds));
    listConversations(QStringLiteral("a week on"));
    QVERIFY(fixture_->settle());
    // A 404 after a picture drops the kept one, in the row and in the open header alike.
    QVERIFY(rowBadge(0)->pixmap().isNull());
    QCOMPARE(rowBadge(0)->text(), QStringLiteral("BO"));
    QVERIFY(headerBadge()->pixmap().isNull());
    QCOMPARE(headerBadge()->text(), QStringLiteral("BO"));
}

void TestContactPictures::pictureOfTheConversationReadWithinAMinute()
{
    QVERIFY(start());
    listConversations(QStringLiteral("hi"));
    fixture_->clickItem(fixture_->w.dmList, 0);
    QVERIFY(fixture_->settle());
    QCOMPARE(centreOf(headerBadge()), QColor(200, 40, 40));
    auto* page = qobject_cast<ChatPage*>(fixture_->w.chatPage);
    QVERIFY(page);

    // bob changes his picture while his conversation is read: the polls of the
    // history ask about it again after a minute, not before.
    fixture_->server.setRoute("GET", kBobPicture, picture(QColor(30, 160, 60), "\"bob-2\""));
    Clock::setFixed(fixedNow().addSecs(ContactPictures::kReadingRecheckSeconds - 1));
    page->pollHistory();
    QVERIFY(fixture_->settle());
    QCOMPARE(asked(kBobPicture).size(), 1);
    Clock::setFixed(fixedNow().addSecs(ContactPictures::kReadingRecheckSeconds));
    page->pollHistory();
    QVERIFY(fixture_->settle());
    QCOMPARE(asked(kBobPicture).size(), 2);
    QCOMPARE(centreOf(headerBadge()), QColor(30, 160, 60));
    // carol, whose conversation is not open, is not asked about meanwhile.
    QCOMPARE(asked(kCarolPicture).size(), 1);
}

QTEST_MAIN(TestContactPictures)
#include "test_contactpictures.moc"
