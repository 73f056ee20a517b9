// The servers rail, the create-server dialog and the server page in the window,
// against the HTTP fixture.
#include "tests/ui/chatwindowfixture.h"
#include "tests/ui/serverstestsupport.h"
#include "ui/shell/filedialogs.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>

#include <memory>

using namespace ChatWindowTest;
using namespace ServersTest;

namespace {

const QString kMe = QStringLiteral("alice");
constexpr int kEnglish = 1;

// One entry as the service lists it. By default it belongs to the signed-in user and has no icon,
// so its button shows a letter.
QJsonObject serverItem(const QString& id, const QString& name, const QString& owner = kMe,
                       const QString& iconUrl = QString())
{
    return {{"groupId", id}, {"name", name}, {"owner", owner}, {"iconUrl", iconUrl}};
}

// What a person reads in a tooltip.
QString shownToolTip(const QString& toolTip)
{
    // Plain text is returned as it is; rich text is laid out and read back. A name "<b>Fet</b>"
    // put unescaped in a tooltip would come back as "Fet" and fail the comparison, while an
    // escaped one comes back whole.
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// A square of one colour. PNG keeps pixels exactly, so iconInTheServerHeader can compare the
// colour it reads back without a tolerance.
QByteArray pngBytes(int side, const QColor& colour = QColor(200, 60, 60))
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Each data row gets its own signed-in window from init(), while the key pair and the directory of
// icon files are shared by the run. Most tests feed the rail through list() and use HTTP routes
// where the window itself makes the request.
class TestServers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void railButtons_data();
    void railButtons();
    void serverPage_data();
    void serverPage();
    void serverPageClosesTheConversation();
    void rebuildWhileTheMenuIsOpen();
    void menuOffersTheIconToTheOwnerOnly();
    void createDialog_data();
    void createDialog();
    void newServerOpensWithItsList_data();
    void newServerOpensWithItsList();
    void neverAfterSignOut();
    void iconChoice_data();
    void iconChoice();
    void refusalsShowTheServiceText();
    void iconOnTheButton();
    void iconInTheServerHeader();
    void railScrolls();

private:
    // Looked up in the current window at each call, so it follows fixture_ from row to row.
    ServersRail* rail() const { return fixture_->window->findChild<ServersRail*>(); }
    QLabel* label(const char* name) const { return fixture_->window->findChild<QLabel*>(QLatin1String(name)); }
    // Raises the signal that the service's answer would raise, with no request in the log. The
    // rail builds its buttons anew from it, so button pointers taken before a call may be dead
    // after it.
    void list(const QJsonArray& servers) { emit fixture_->w.api->serversLoaded(servers); }
    // The path of the written file, or an empty string if it could not be opened or written in
    // full. An empty path is also how a cancelled file dialog is scripted, so a failed write shows
    // up as a missing upload or warning.
    QString file(const QString& name, const QByteArray& bytes);
    int checkedCount() const;

    std::unique_ptr<IsolatedAppData> userData_;
    // This device's pair. serverPageClosesTheConversation also lists it as bob's phone, which
    // works because that test opens no message.
    KeyPair myKey_;
    QTemporaryDir files_;
    std::unique_ptr<SignedInWindow> fixture_;
};

void TestServers::initTestCase()
{
    userData_ = std::make_unique<IsolatedAppData>();
    QVERIFY(userData_->isValid());
    myKey_ = storedKeyPair();
    QVERIFY(!myKey_.publicBase64.isEmpty());
    QVERIFY(files_.isValid());
}

void TestServers::init()
{
    // Signs in and opens nothing, so a test begins on the empty state. If this fails, Qt Test
    // skips the row's test function.
    fixture_ = std::make_unique<SignedInWindow>();
    QVERIFY(fixture_->start(kEnglish, kMe, myKey_.publicBase64));
}

// The window ends with its row; icon files stay in files_ until the test object is destroyed.
void TestServers::cleanup() { fixture_.reset(); }

QString TestServers::file(const QString& name, const QByteArray& bytes)
{
    QFile out(files_.filePath(name));
    // A short write counts as a failure too. The rest of the buffer reaches the disk when out is
    // destroyed on return, before the caller uses the path.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return out.fileName();
}

int TestServers::checkedCount() const
{
    // Counts instead of stopping at the first, so that two buttons checked at once are noticed.
    int checked = 0;
    for (QPushButton* button : rail()->serverButtons())
        checked += button->isChecked() ? 1 : 0;
    return checked;
}

void TestServers::railButtons_data()
{
    QTest::addColumn<QJsonArray>("servers");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("toolTips");
    QTest::newRow("none") << QJsonArray() << QStringList() << QStringList();
    // The button shows the first letter of the name as a capital: "kodklubben" gives K.
    QTest::newRow("one") << QJsonArray{serverItem("g1", "kodklubben")} << QStringList{"K"} << QStringList{"kodklubben"};
    // A single & in a button's text marks a shortcut and is not drawn, so the letter of "&Co" has
    // to be "&&". A server without a name has no letter, and its tooltip falls back on the id g4.
    QTest::newRow("several, markup and an ampersand shown as they are")
        << QJsonArray{serverItem("g1", "bokcirkeln"), serverItem("g2", "<b>Fet</b> & <i>kursiv</i>"),
                      serverItem("g3", "&Co"), serverItem("g4", "")}
        << QStringList{"B", "<", "&&", ""} << QStringList{"bokcirkeln", "<b>Fet</b> & <i>kursiv</i>", "&Co", "g4"};
}

void TestServers::railButtons()
{
    QFETCH(QJsonArray, servers);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, toolTips);

    // The signal is handled at once, so the buttons can be read in the next statement without
    // waiting.
    list(servers);
    const QList<QPushButton*> buttons = rail()->serverButtons();
    QCOMPARE(buttons.size(), texts.size());
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->text(), texts[i]);
        QCOMPARE(shownToolTip(buttons[i]->toolTip()), toolTips[i]);
        QCOMPARE(buttons[i]->size(), QSize(36, 36));
        QVERIFY(buttons[i]->isCheckable());
        QVERIFY(!buttons[i]->isChecked());
    }
    // The row without servers ends here, as there is no last button to click.
    if (buttons.isEmpty())
        return;

    QPushButton* last = buttons.last();
    QTest::mouseClick(last, Qt::LeftButton);
    QCOMPARE(checkedCount(), 1);
    // The buttons are fetched again rather than read through last, which may not survive a
    // rebuild.
    QVERIFY(rail()->serverButtons().last()->isChecked());
    // The next list keeps the opened server checked, and only it.
    list(servers);
    // The list is the same but its buttons are new, so the check mark has to come from the id of
    // the open server, not from the old button.
    QCOMPARE(checkedCount(), 1);
    QVERIFY(rail()->serverButtons().last()->isChecked());
}

void TestServers::serverPage_data()
{
    QTest::addColumn<QJsonObject>("server");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("badge");
    QTest::newRow("named") << serverItem("g1", "kodklubben") << "kodklubben"
                           << "K";
    // The title falls back on the id, but the badge does not take a letter from it and stays
    // empty.
    QTest::newRow("empty name: the identifier") << serverItem("g7", "") << "g7"
                                                << "";
    QTest::newRow("markup stays text") << serverItem("g2", "<h1>stor</h1>") << "<h1>stor</h1>"
                                       << "<";
}

void TestServers::serverPage()
{
    QFETCH(QJsonObject, server);
    QFETCH(QString, title);
    QFETCH(QString, badge);

    // The list has to be in before openServer(), which gets an id and nothing else: name and badge
    // come from the entry with that id.
    list({server});
    rail()->openServer(server.value("groupId").toString());
    const WindowParts& w = fixture_->w;
    QCOMPARE(w.centerStack->currentWidget(), w.chatPage);
    QCOMPARE(w.centerTitle->text(), title);
    // A QLabel guesses the format by default and would show "<h1>stor</h1>" as a heading. The text
    // alone would still compare equal, so the format is checked as well.
    QCOMPARE(w.centerTitle->textFormat(), Qt::PlainText);
    QCOMPARE(label("centerSubtitle")->text(), QStringLiteral("Server"));
    QCOMPARE(label("peerAvatar")->text(), badge);
    // The placeholder stands in place of the history, which holds nothing.
    QCOMPARE(w.messageList->count(), 0);
    // isVisibleTo() asks whether the widget would show if the page did, which leaves the state of
    // the window itself out of it.
    QVERIFY(!w.messageList->isVisibleTo(w.chatPage));
    QVERIFY(label("serverPlaceholder")->isVisibleTo(w.chatPage));
    // What this client does, in either language; there is no web client to point to.
    QCOMPARE(label("serverPlaceholder")->text(),
             QStringLiteral("Server conversations are not available in this version of Kestrune."));
    // The page is already open here, so its placeholder has to be translated in place. Index 0 is
    // Swedish; 1 further down goes back to English.
    fixture_->window->setLanguageIndex(0);
    QCOMPARE(label("serverPlaceholder")->text(),
             QStringLiteral("Serverkonversationer finns inte i den här versionen av Kestrune."));
    fixture_->window->setLanguageIndex(1);
    // The list's own upkeep (rows measured again as it resizes) leaves the placeholder be.
    fixture_->window->resize(fixture_->window->width() - 100, fixture_->window->height() - 100);
    // Lets the event loop run, so that layout and any work put off until after the resize is done
    // before the list is looked at.
    QTest::qWait(20);
    QCOMPARE(w.messageList->count(), 0);
    QVERIFY(label("serverPlaceholder")->isVisibleTo(w.chatPage));
}

// Opening a server ends the conversation for sending: the text waiting for
// bob's keys is dropped, nothing typed under the server's header goes anywhere,
// the refresh no longer reloads bob's history, and bob's history is built anew
// when he is opened again.
void TestServers::serverPageClosesTheConversation()
{
    SignedInWindow& f = *fixture_;
    // The key has to be valid for the encryption to succeed, but whose it is does not matter here.
    const QJsonArray bobKeys{deviceEntry(QStringLiteral("bob-phone"), myKey_.publicBase64)};
    f.server.setRoute("GET", "/api/chat/public-key/bob",
                      FakeHttpServer::Reply::json(200, QJsonDocument(QJsonObject{{"keys", bobKeys}})));
    const QJsonArray history{plainItem("bob", "hej", fixedNow()), plainItem("bob", "hallå", fixedNow())};
    f.server.setRoute("GET", "/api/chat/history/bob", FakeHttpServer::Reply::json(200, QJsonDocument(history)));
    QVERIFY(f.openChat(QStringLiteral("bob")));
    const int bobRows = f.w.messageList->count();
    // bob's history must have given rows, or the same count at the end of the test would prove
    // nothing.
    QVERIFY(bobRows > 1);
    list({serverItem("g1", "kodklubben")});

    f.server.setRoute("POST", "/api/chat/send", FakeHttpServer::Reply::json(201, QByteArray(R"({"id":"7"})")));
    f.w.msgInput->setText(QStringLiteral("meant for bob"));
    QTest::mouseClick(f.w.sendButton, Qt::LeftButton);
    // The send is under way but not out: no event loop has run since the click, so the keys can't
    // have arrived. The server is opened in exactly this gap.
    QVERIFY(!f.window->state().pendingText.isEmpty());
    QTest::mouseClick(rail()->serverButtons().first(), Qt::LeftButton); // before bob's keys are here
    QVERIFY(f.settle());
    // Opening a server leaves no peer and no pending text in the window's state. The message goes
    // on without them, as the post counted below shows.
    QCOMPARE(f.window->state().currentPeer, QString());
    QCOMPARE(f.window->state().pendingText, QString());
    // What was sent to bob still goes to bob.
    QCOMPARE(f.postedTo("/api/chat/send").size(), 1);
    QCOMPARE(f.postedTo("/api/chat/send").first().value(QStringLiteral("to")).toString(), QStringLiteral("bob"));

    // Clears the request log but not the server's own, which postedTo() still counts from. The
    // post to bob therefore stays in the later checks, and 1 there means that nothing was added.
    f.requests.clear();
    f.w.msgInput->setText(QStringLiteral("under the server"));
    QTest::keyClick(f.w.msgInput, Qt::Key_Return);
    QTest::mouseClick(f.w.sendButton, Qt::LeftButton);
    // Calls the slot by name through the meta-object system. The call returns false if there is no
    // such slot, so a renamed one fails here instead of being passed over.
    QVERIFY(QMetaObject::invokeMethod(f.window.get(), "refreshData"));
    QVERIFY(f.settle());
    // One request in all. Return, the click and the refresh together ask for the conversations,
    // but for no keys and no history.
    QCOMPARE(f.requests.requests(), QStringList{QStringLiteral("GET /api/chat/conversations")});
    QCOMPARE(f.postedTo("/api/chat/send").size(), 1);
    // Still the placeholder, no history under it.
    QCOMPARE(f.w.messageList->count(), 0);
    QVERIFY(f.w.chatPage->findChild<QLabel*>(QStringLiteral("serverPlaceholder"))->isVisibleTo(f.w.chatPage));

    // Back to bob: the same history as before is shown again, the input works.
    f.clickItem(f.w.dmList, 0);
    QVERIFY(f.settle());
    QCOMPARE(f.window->state().currentPeer, QStringLiteral("bob"));
    // The history route still answers with the same two messages, as nothing adds the sent one to
    // it. The row count has to be the earlier one, neither doubled nor left at 0.
    QCOMPARE(f.w.messageList->count(), bobRows);
    QVERIFY(f.w.msgInput->isEnabled());
    QCOMPARE(f.postedTo("/api/chat/send").size(), 1);
}

void TestServers::rebuildWhileTheMenuIsOpen()
{
    list({serverItem("g1", "kodklubben"), serverItem("g2", "bokcirkeln")});
    // A QPointer turns null when the button is destroyed, which makes the deletion visible without
    // touching a dead pointer.
    QPointer<QPushButton> old = rail()->serverButtons().first();
    bool oldGoneWhileOpen = false;
    // The hook is set before the right click, because it has to be waiting when the menu appears.
    whenShown<QMenu>([&](QMenu* menu) {
        // A list arrives while the menu runs: the button it was opened on goes.
        list({serverItem("g1", "Kodklubben 2"), serverItem("g3", "nytt")});
        // The choice is put off by 50 ms so that the event loop can carry out a deferred deletion
        // first. With the menu as context the timer is dropped if the menu goes away.
        QTimer::singleShot(50, menu, [&, menu] {
            oldGoneWhileOpen = old.isNull();
            choose(menu, QStringLiteral("Open server"));
        });
    });
    rightClick(old);
    QTRY_VERIFY(oldGoneWhileOpen);
    // The choice still counts, for the server as the new list names it.
    QTRY_COMPARE(fixture_->w.centerTitle->text(), QStringLiteral("Kodklubben 2"));
    // g2 is gone and g3 is new, so there are two buttons again, with g1 still first and now
    // checked.
    QCOMPARE(rail()->serverButtons().size(), 2);
    QVERIFY(rail()->serverButtons().first()->isChecked());
}

void TestServers::menuOffersTheIconToTheOwnerOnly()
{
    // Three owners: the user, someone else and an empty one. An empty owner is treated like a
    // stranger, so the upload is not offered.
    list({serverItem("g1", "mine"), serverItem("g2", "bobs", "bob"), serverItem("g3", "unknown owner", "")});
    const QStringList both{QStringLiteral("Upload server icon"), QStringLiteral("Open server")};
    const QStringList openOnly{QStringLiteral("Open server")};
    const QList<QStringList> expected{both, openOnly, openOnly};
    for (int i = 0; i < expected.size(); ++i) {
        QStringList offered;
        whenShown<QMenu>([&](QMenu* menu) {
            offered = actionTexts(menu);
            menu->close();
        });
        rightClick(rail()->serverButtons().at(i));
        // The menu may appear after rightClick() has returned, so the test waits until the hook
        // has noted its entries.
        QTRY_VERIFY(!offered.isEmpty());
        QCOMPARE(offered, expected[i]);
        // The closed menu has to be gone before the next right click, or that click could meet it
        // instead of the button.
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
    // Nor does the icon dialog open for someone else's server when asked directly.
    FileDialogs::Script script({file(QStringLiteral("ok.png"), pngBytes(8))});
    rail()->chooseServerIcon(QStringLiteral("g2"));
    QVERIFY(script.asked().isEmpty());
}

// The ways to end the dialog. Return is pressed in the name field, not on the button, and so
// relies on the default button.
enum class Finish { CreateButton, ReturnInName, Cancel };
Q_DECLARE_METATYPE(Finish)

void TestServers::createDialog_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<Finish>("finish");
    QTest::addColumn<QByteArray>("sent"); // empty: nothing, and a blank name keeps the dialog open
    // A name of spaces is empty once trimmed. The dialog refuses it without a request and stays
    // open for another try.
    QTest::newRow("spaces only: nothing, the dialog stays") << "    "
                                                            << "om" << Finish::CreateButton << QByteArray();
    // Both fields are trimmed: "  Kodklubben  " and "  för kod " are posted without their outer
    // spaces.
    QTest::newRow("surrounding spaces trimmed")
        << "  Kodklubben  "
        << "  för kod " << Finish::CreateButton << QByteArray(R"({"name":"Kodklubben","description":"för kod"})");
    // An empty description is still posted, as an empty string, not left out.
    QTest::newRow("Return in the name field creates")
        << "Bok"
        << "" << Finish::ReturnInName << QByteArray(R"({"name":"Bok","description":""})");
    QTest::newRow("Cancel sends nothing") << "Bok"
                                          << "" << Finish::Cancel << QByteArray();
}

void TestServers::createDialog()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(Finish, finish);
    QFETCH(QByteArray, sent);

    bool stayedOpen = false;
    // Runs while the click on the add button is still waiting for the dialog, so it must be set up
    // before that click, and the dialog has to be closed in here.
    whenShown<CreateServerDialog>([&](CreateServerDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Create server"));
        QCOMPARE(dialog->width(), 380);
        QCOMPARE(dialog->nameInput->maxLength(), 32);
        QCOMPARE(dialog->descriptionInput->maxLength(), 200);
        QVERIFY(dialog->createBtn->isDefault());
        QTest::keyClicks(dialog->nameInput, name);
        dialog->descriptionInput->setText(description);
        switch (finish) {
        case Finish::CreateButton:
            QTest::mouseClick(dialog->createBtn, Qt::LeftButton);
            break;
        case Finish::ReturnInName:
            QTest::keyClick(dialog->nameInput, Qt::Key_Return);
            break;
        case Finish::Cancel:
            QTest::mouseClick(dialog->cancelBtn, Qt::LeftButton);
            break;
        }
        // Still visible means that the dialog refused the input. It is cancelled by hand, as
        // otherwise the click that opened it would not return and the test would hang.
        if (dialog->isVisible()) {
            stayedOpen = true;
            QTest::mouseClick(dialog->cancelBtn, Qt::LeftButton);
        }
    });
    QTest::mouseClick(fixture_->w.addServerButton, Qt::LeftButton); // returns when the dialog closes
    QVERIFY(fixture_->settle());
    const QList<QJsonObject> posted = fixture_->postedTo("/api/groups");
    if (sent.isEmpty()) {
        QVERIFY(posted.isEmpty());
        // Nothing is posted in two cases, told apart here: a blank name must have left the dialog
        // open, Cancel must have closed it.
        QCOMPARE(stayedOpen, finish != Finish::Cancel);
        return;
    }
    QVERIFY(!stayedOpen);
    QCOMPARE(posted.size(), 1);
    // Compared as objects, so the order of the fields is free, but an extra or missing one fails.
    QCOMPARE(posted.first(), QJsonDocument::fromJson(sent).object());
}

// What happens between the creation of a server and the list that holds it. Each of the two events
// must cancel the wait for that list.
enum class Between { Nothing, ConversationOpened, SignedInAgain };
Q_DECLARE_METATYPE(Between)

void TestServers::newServerOpensWithItsList_data()
{
    QTest::addColumn<Between>("between");
    QTest::addColumn<bool>("opens");
    QTest::newRow("opens with the list that holds it") << Between::Nothing << true;
    QTest::newRow("not once the user opened a conversation") << Between::ConversationOpened << false;
    QTest::newRow("not after another sign-in") << Between::SignedInAgain << false;
}

void TestServers::newServerOpensWithItsList()
{
    QFETCH(Between, between);
    QFETCH(bool, opens);
    SignedInWindow& f = *fixture_;
    // The list the create asks for still lacks it: the page waits.
    f.server.setRoute("GET", "/api/groups", FakeHttpServer::Reply::json(200, QByteArray("[]")));
    // Stands in for a successful create, without the dialog or the post. The window then asks for
    // the list by itself.
    emit f.w.api->serverCreated(serverItem("g9", "Ny server"));
    QVERIFY(f.settle());
    QCOMPARE(f.requests.requestsTo(QStringLiteral("GET /api/groups")).size(), 1);
    // A server that is not in the list yet is not opened, so the user still sees the empty state.
    QCOMPARE(f.w.centerStack->currentWidget(), f.w.emptyState);

    if (between == Between::ConversationOpened)
        QVERIFY(f.openChat(QStringLiteral("bob")));
    if (between == Between::SignedInAgain) {
        // The same user name again: it is the new sign-in that ends the wait, not a change of
        // user.
        emit f.w.api->meLoaded(QJsonObject{{QStringLiteral("username"), kMe}});
        QVERIFY(f.settle());
    }
    list({serverItem("g1", "gammal"), serverItem("g9", "Ny server")});
    // Comparing the condition with opens covers both outcomes: the title must be the new server's
    // when it opens and must not be when it doesn't.
    QCOMPARE(f.w.centerTitle->text() == QStringLiteral("Ny server"), opens);
    QCOMPARE(rail()->openServerId() == QStringLiteral("g9"), opens);
    if (opens)
        QCOMPARE(f.w.centerStack->currentWidget(), f.w.chatPage);
}

// The rail on its own, with the session the window would sign out.
void TestServers::neverAfterSignOut()
{
    // The round without a sign-out is the control. If the signal did not come there, its absence
    // after the sign-out would mean nothing.
    for (bool signOut : {false, true}) {
        ChatSession session(*fixture_->w.api);
        session.signIn(QJsonObject{{QStringLiteral("username"), kMe}});
        // Declared after the session it uses, so it is destroyed before it at the end of each
        // round.
        ServersRail alone(*fixture_->w.api, session, Language::English);
        QSignalSpy opened(&alone, &ServersRail::serverOpened);
        alone.onServerCreated(serverItem("g9", "Ny"));
        // The sign-out falls between the creation and the list, while the rail is waiting to open
        // the new server.
        if (signOut)
            session.signOut();
        alone.onServersLoaded({serverItem("g9", "Ny")});
        QCOMPARE(opened.count(), signOut ? 0 : 1);
        // Inside the loop, so that requests still under way end while this rail and session exist.
        QVERIFY(fixture_->settle());
    }
}

void TestServers::iconChoice_data()
{
    QTest::addColumn<QString>("fileName");
    // Empty for a cancelled dialog, and for the BMP, which iconChoice() writes itself.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning"); // empty: no box
    QTest::addColumn<bool>("uploaded");
    const QByteArray png = pngBytes(64);
    QTest::newRow("cancelled") << QString() << QByteArray() << QString() << false;
    QTest::newRow("a picture") << "icon.png" << png << QString() << true;
    // The content decides, not the name: a PNG called .txt is uploaded, and text called .png is
    // refused further down.
    QTest::newRow("a picture named otherwise") << "icon.txt" << png << QString() << true;
    // Zero bytes fill the PNG up to the limit plus one. The file still begins with a complete
    // picture, so its size is the reason to refuse it.
    QTest::newRow("one byte over 2 MiB") << "big.png"
                                         << png + QByteArray(int(ApiClient::kServerIconLimit) - png.size() + 1, '\0')
                                         << "The server icon may be at most 2 MB." << false;
    QTest::newRow("not a picture") << "notes.png" << QByteArray("just text")
                                   << "The file is not a PNG, JPEG, GIF or WebP image." << false;
    // Forty bytes take in the 8-byte signature and the 25-byte header chunk and break off 7 bytes
    // into the next chunk. Looking at the signature alone would let this file pass.
    QTest::newRow("a PNG signature that does not decode")
        << "broken.png" << png.left(40) << "The file is not a PNG, JPEG, GIF or WebP image." << false;
    QTest::newRow("a picture of a kind the service refuses")
        << "icon.bmp" << QByteArray() << "The file is not a PNG, JPEG, GIF or WebP image." << false;
}

void TestServers::iconChoice()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    QFETCH(bool, uploaded);

    // A real BMP that Qt itself can read back, so the refusal has to come from the kind of picture
    // and not from a failed decode.
    if (fileName.endsWith(QLatin1String(".bmp"))) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(files_.filePath(fileName), "BMP"));
    }
    // Three cases: no name gives the empty path of a cancelled dialog, a name without bytes points
    // to the file written above, and the others are written here.
    const QString path = fileName.isEmpty() ? QString()
                         : bytes.isEmpty()  ? files_.filePath(fileName)
                                            : file(fileName, bytes);
    FileDialogs::Script script({path});
    list({serverItem("g1", "mine")});
    fixture_->server.setRoute("POST", "/api/groups/g1/icon",
                              FakeHttpServer::Reply::json(200, QByteArray(R"({"iconUrl":"/api/groups/g1/icon"})")));
    rail()->chooseServerIcon(QStringLiteral("g1"));
    QVERIFY(fixture_->settle());

    // The dialog is asked for once in every row, so even the cancelled one shows that it was
    // opened.
    QCOMPARE(script.asked().size(), 1);
    QCOMPARE(script.asked().first().caption, QStringLiteral("Choose server icon"));
    QCOMPARE(script.asked().first().filter, QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)"));
    QCOMPARE(fixture_->requests.requestsTo(QStringLiteral("POST /api/groups/g1/icon")).size(), uploaded ? 1 : 0);
    QStringList boxes;
    for (const MessageBoxes::Shown& box : fixture_->boxes.shown())
        boxes.append(box.text);
    // The whole list is compared: no box for an upload or a cancelled dialog, and exactly one for
    // a refusal.
    QCOMPARE(boxes, warning.isEmpty() ? QStringList() : QStringList{warning});
    if (uploaded) // the rail asks for the list again, for the icon
        QCOMPARE(fixture_->requests.requestsTo(QStringLiteral("GET /api/groups")).size(), 1);
}

void TestServers::refusalsShowTheServiceText()
{
    SignedInWindow& f = *fixture_;
    f.server.setRoute("POST", "/api/groups",
                      FakeHttpServer::Reply::json(400, QByteArray(R"({"message":"name has 1 to 32 characters."})")));
    f.server.setRoute(
        "POST", "/api/groups/g1/icon",
        FakeHttpServer::Reply::json(403, QByteArray(R"({"message":"Only the owner can change the icon."})")));
    list({serverItem("g1", "mine")});
    // Called on the client directly, so the dialog's own checks play no part and the refusal is
    // the service's.
    f.w.api->createServer(QStringLiteral("Kod"), QString());
    QVERIFY(f.settle());
    // A good, small picture, so that it passes the checks made before the upload and the 403 is
    // what stops it.
    FileDialogs::Script script({file(QStringLiteral("fine.png"), pngBytes(16))});
    rail()->chooseServerIcon(QStringLiteral("g1"));
    QVERIFY(f.settle());

    QStringList boxes;
    for (const MessageBoxes::Shown& box : f.boxes.shown()) {
        QCOMPARE(box.kind, MessageBoxes::Kind::Warning);
        boxes.append(box.text);
    }
    // Each text is what failed, followed by the service's message. The order is fixed because the
    // first request is settled before the second one starts.
    QCOMPARE(boxes, (QStringList{QStringLiteral("The server could not be created: name has 1 to 32 characters."),
                                 QStringLiteral("The server icon could not be uploaded: Only the owner can change "
                                                "the icon.")}));
    // Neither looked like success: no list asked for, no page opened.
    QVERIFY(f.requests.requestsTo(QStringLiteral("GET /api/groups")).isEmpty());
    QCOMPARE(f.w.centerStack->currentWidget(), f.w.emptyState);
}

void TestServers::iconOnTheButton()
{
    SignedInWindow& f = *fixture_;
    // The text reply is used for its content type; its body is the raw PNG.
    f.server.setRoute("GET", "/api/groups/g1/icon", FakeHttpServer::Reply::text(200, pngBytes(64), "image/png"));
    const QJsonArray servers{serverItem("g1", "with icon", kMe, "/api/groups/g1/icon"), serverItem("g2", "plain")};
    list(servers);
    QVERIFY(f.settle());
    QPushButton* withIcon = rail()->serverButtons().at(0);
    QVERIFY(!withIcon->icon().isNull());
    // The icon takes the place of the letter, while the server without one keeps its P.
    QCOMPARE(withIcon->text(), QString());
    QVERIFY(rail()->serverButtons().at(1)->icon().isNull());
    QCOMPARE(rail()->serverButtons().at(1)->text(), QStringLiteral("P"));

    // The same list again keeps the icon without asking; a new upload asks again.
    list(servers);
    // Checked before any event loop runs: the new button gets its icon from what the rail already
    // has, not from a second download.
    QVERIFY(!rail()->serverButtons().at(0)->icon().isNull());
    f.server.setRoute("GET", "/api/groups", FakeHttpServer::Reply::json(200, QJsonDocument(servers)));
    // The address is the same as before the upload, so a changed URL can't be what makes the rail
    // fetch the picture again.
    emit f.w.api->serverIconUploaded(QStringLiteral("g1"), QStringLiteral("/api/groups/g1/icon"));
    QVERIFY(f.settle());
    // Two in all: one for the first list and one after the upload. The repeated list in between
    // added none.
    QCOMPARE(f.requests.requestsTo(QStringLiteral("GET /api/groups/g1/icon")).size(), 2);
    QVERIFY(!rail()->serverButtons().at(0)->icon().isNull());
}

// The open server's header shows its icon as the rail does, and the new one
// after an upload.
void TestServers::iconInTheServerHeader()
{
    SignedInWindow& f = *fixture_;
    const QColor first(200, 60, 60);
    const QColor second(40, 90, 220);
    f.server.setRoute("GET", "/api/groups/g1/icon", FakeHttpServer::Reply::text(200, pngBytes(64, first), "image/png"));
    const QJsonArray servers{serverItem("g1", "with icon", kMe, "/api/groups/g1/icon")};
    list(servers);
    // The picture is in the rail before the server is opened, so the header can show it at once.
    QVERIFY(f.settle());
    rail()->openServer(QStringLiteral("g1"));
    QLabel* badge = label("peerAvatar");
    // Reads the label's pixmap anew at each call, so it serves before and after the upload. The
    // middle is used because the corners are cut. Without a pixmap it returns an invalid colour,
    // which equals neither of the two.
    const auto centre = [badge] {
        const QImage image = badge->pixmap().toImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    QCOMPARE(badge->text(), QString());
    QCOMPARE(centre(), first);
    // The same picture as the button, corners and all.
    QCOMPARE(badge->pixmap().toImage(), rail()->serverButtons().at(0)->icon().pixmap(ServersRail::kIconSize).toImage());

    f.server.setRoute("GET", "/api/groups/g1/icon",
                      FakeHttpServer::Reply::text(200, pngBytes(64, second), "image/png"));
    f.server.setRoute("GET", "/api/groups", FakeHttpServer::Reply::json(200, QJsonDocument(servers)));
    emit f.w.api->serverIconUploaded(QStringLiteral("g1"), QStringLiteral("/api/groups/g1/icon"));
    QVERIFY(f.settle());
    // The header of the page already open has changed, without the server being opened again.
    QCOMPARE(centre(), second);
}

void TestServers::railScrolls()
{
    QJsonArray many;
    // Thirty buttons of 36 pixels need at least 1080 pixels, spacing not counted, which is more
    // than the rail has in this window.
    for (int i = 0; i < 30; ++i)
        many.append(serverItem(QStringLiteral("g%1").arg(i), QStringLiteral("server %1").arg(i)));
    list(many);
    // Lets the layout take in the new buttons; before that the container's height could still be
    // the old one.
    QCoreApplication::processEvents();
    QScrollArea* scroll = rail()->serversScroll;
    // A precondition for the rest: if everything fitted there would be nothing to scroll.
    QVERIFY(scroll->viewport()->height() < rail()->serversContainer->height());
    QVERIFY(fixture_->w.addServerButton->isVisible());
    // geometry() is in the parent's coordinates, so the parent's height is the edge the button
    // must stay above, however long the list is.
    QVERIFY(fixture_->w.addServerButton->geometry().bottom() < fixture_->w.addServerButton->parentWidget()->height());
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    // Opening the last one brings it into view.
    rail()->openServer(QStringLiteral("g29"));
    // The scrolling may follow a little later than the call, so the test waits for it. It began at
    // 0, so a greater value means that the list has moved.
    QTRY_VERIFY(scroll->verticalScrollBar()->value() > 0);
    QPushButton* last = rail()->serverButtons().last();
    // The button's corner is mapped to the viewport and its full size must lie inside, so a button
    // cut off at the edge does not pass.
    QTRY_VERIFY(
        scroll->viewport()->rect().contains(QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())));
}

QTEST_MAIN(TestServers)
#include "test_servers.moc"
