// Texts from other people and from the service, markup and all, shown in every
// place they reach: each shows its characters literally, tooltips shown for real
// included, and the window survives.
#include "tests/ui/chatwindowfixture.h"
#include "ui/shell/plaintext.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace ChatWindowTest;

namespace {

// Pushes markup-laden text into the window as own name, peer name, message, search result and
// notice, and checks that the characters themselves come out at each place. The service's answers
// are emitted straight from the window's api object, so a row needs no server replies for them.
// Each data row builds its own window in fixture_, which cleanup() destroys, while the app data
// and key pair from initTestCase() serve the whole run. A second test measures the contrast of a
// notice under both themes.
constexpr int kEnglish = 1;
constexpr int kNestedTables = 4000;

// What a tooltip shows: the toolkit reads it as rich text when it looks like markup.
QString renderedToolTip(const QString& tip)
{
    // A tip that does not look like markup is shown as it stands. One that does is parsed, so a
    // raw "<b>bold</b>" would come back as "bold" and fail the comparison, while an escaped one
    // comes back with its tags visible.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

QString cutForToolTip(const QString& text)
{
    // The ellipsis counts towards the limit: with a limit of N, a text of N characters stays whole
    // and one of N + 1 becomes its first N - 1 characters plus the ellipsis, N in all.
    return text.size() > PlainText::kToolTipMaxChars ? text.left(PlainText::kToolTipMaxChars - 1) + QChar(0x2026)
                                                     : text;
}

// A failed check in here returns from this helper and marks the test as failed, but the calling
// test function carries on with its next line.
void verifyPlain(QLabel* label, const QString& expected)
{
    QVERIFY(label);
    // text() returns the string as it was set, whatever the label paints. The format has to be
    // checked too, since a label left on its automatic format would render the same string as
    // markup.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), expected);
}

// Hovers the widget the way the mouse does and returns the label the toolkit shows.
QLabel* hoverForToolTip(QWidget* widget)
{
    const QPoint inside(1, 1);
    // The event carries both positions: the local one for the widget, the global one for placing
    // the tooltip on the screen.
    QHelpEvent hover(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &hover);
    QApplication::processEvents();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The toolkit keeps its tooltip in a top-level label with this object name, not among the
        // widget's children. A label that is hidden is passed over, so an old tip is not taken for
        // the new one.
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible())
            return qobject_cast<QLabel*>(top);
    }
    return nullptr;
}

} // namespace

class TestOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // These histories are written as plain items; the signature checks have their own tests.
        ChatSession::setProofCheckForTests(false);
        userData_ = std::make_unique<IsolatedAppData>();
        QVERIFY(userData_->isValid());
        myKey_ = storedKeyPair();
        QVERIFY(!myKey_.publicBase64.isEmpty());
    }
    void cleanup()
    {
        QToolTip::hideText();
        fixture_.reset();
    }

    void shownLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << "<b>bold</b>";
        // Taken as markup, this would leave an image slot and none of its characters.
        QTest::newRow("image") << "<img src=\"file:///etc/passwd\">";
        QTest::newRow("table") << "<table><tr><td>cell</td></tr></table>";
        // The tags are never closed, so each round goes one table deeper. The text ends up 3 +
        // 4000 × 15 = 60,003 characters long.
        QString nested = QStringLiteral("<b>");
        for (int i = 0; i < kNestedTables; ++i)
            nested += QStringLiteral("<table><tr><td>");
        QTest::newRow("nested tables") << nested;
    }
    void shownLiterally()
    {
        QFETCH(QString, text);
        // The prefixes keep the two names different although both carry the same text; for the
        // first row they are "peer<b>bold</b>" and "me<b>bold</b>".
        const QString peer = QStringLiteral("peer") + text;
        const QString me = QStringLiteral("me") + text;
        fixture_ = std::make_unique<SignedInWindow>();
        QVERIFY(fixture_->start(kEnglish, me, myKey_.publicBase64));
        const WindowParts& w = fixture_->w;

        // The own name in the footer.
        verifyPlain(w.myName, fixture_->window->state().myUsername);
        // The label was compared with the window's own state above. This ties both to the text of
        // the row, or they could agree on a name that had lost its markup.
        QVERIFY(w.myName->text().contains(text.trimmed()));

        // The conversation row: name, preview and its tooltip, hovered for real.
        emit w.api->conversationsLoaded(
            QJsonArray{QJsonObject{{QStringLiteral("peer"), peer}, {QStringLiteral("text"), text}}});
        // The row is a widget laid over the list item, so its labels are found by object name and
        // not through the item's text.
        QWidget* row = w.dmList->itemWidget(w.dmList->item(0));
        QVERIFY(row);
        verifyPlain(row->findChild<QLabel*>(QStringLiteral("conversationName")), peer);
        auto* preview = row->findChild<QLabel*>(QStringLiteral("conversationPreview"));
        QVERIFY(preview);
        QCOMPARE(preview->textFormat(), Qt::PlainText);
        // The stored tooltip is checked first, then the label that a hover really brings up. A
        // difference between the two would point at the display and not at the row.
        QCOMPARE(renderedToolTip(preview->toolTip()), cutForToolTip(text));
        QLabel* tip = hoverForToolTip(preview);
        QVERIFY(tip);
        QCOMPARE(renderedToolTip(tip->text()), cutForToolTip(text));

        // The chat: its title and the message in the history.
        QVERIFY(fixture_->openChat(peer));
        verifyPlain(w.centerTitle, peer);
        emit w.api->historyLoaded(peer, QJsonArray{plainItem(peer, text, fixedNow().addSecs(-60))});
        // Painted as plain text (never markup), whole.
        QVERIFY(fixture_->rowsSettled());
        // The message is the last row, whatever rows stand before it. Unlike the tooltip it must
        // come back uncut, all 60,003 characters in the nested case.
        QCOMPARE(w.messageList->rows().index(w.messageList->count() - 1).data().toString(), text);

        // A search result.
        emit w.api->searchLoaded(QJsonArray{QJsonObject{{QStringLiteral("username"), peer}}});
        QCOMPARE(w.searchResults->count(), 1);
        // A result has a symbol and spaces in front of the name, so the end of the text is
        // compared.
        QVERIFY(w.searchResults->item(0)->text().endsWith(peer));

        // A notice carrying the text.
        QMessageBox* box = MessageBoxes::build(fixture_->window.get(), MessageBoxes::Kind::Warning, text);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), text);
        // Showing the box makes the toolkit lay out and paint the text, which comparing the
        // properties does not.
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        box->close();

        // The window is still there and still paints.
        QVERIFY(!fixture_->window->grab().isNull());
    }

    // Notices take the theme's colours: their text stands out from their background.
    void noticesReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void noticesReadable()
    {
        QFETCH(bool, dark);
        fixture_ = std::make_unique<SignedInWindow>();
        QVERIFY(fixture_->start(kEnglish, QStringLiteral("ada"), myKey_.publicBase64));
        // The theme is set before the box is built, so the box is created under the colours being
        // measured.
        fixture_->window->setDarkTheme(dark);
        QMessageBox* box = MessageBoxes::build(fixture_->window.get(), MessageBoxes::Kind::Warning,
                                               QStringLiteral("Recipient has no registered keys."));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const QImage image = box->grab().toImage();
        // A pixel just inside the corner, away from text, icon and button, stands for the
        // background.
        const QColor background = image.pixelColor(1, 1);
        // Contrast ratio as the web accessibility guidelines define it: 1 for equal colours, 21
        // for black on white (1.05 / 0.05). Taking the larger luminance on top makes the order of
        // the arguments irrelevant.
        const auto contrast = [](const QColor& a, const QColor& b) {
            const auto luminance = [](const QColor& c) {
                const auto channel = [](double v) {
                    // Turns a stored channel value into linear light before the weighted sum; 0.5
                    // becomes about 0.214. A grey of that value on white reaches 1.05 / 0.264,
                    // about 3.98, and would miss the limit below.
                    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                };
                return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
            };
            const double la = luminance(a);
            const double lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        constexpr double kReadableContrast = 4.5;
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        // The colour comes from the palette, because painted glyph edges are blended with the
        // background and a sampled pixel could be any mix of the two.
        const QColor text = label->palette().color(QPalette::WindowText);
        QVERIFY2(contrast(text, background) >= kReadableContrast,
                 qPrintable(text.name() + QStringLiteral(" on ") + background.name()));
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        QVERIFY(ok);
        const QImage button = ok->grab().toImage();
        // Two rows below the top edge in the middle of the width: past the outer edge and above
        // the caption, so the face is sampled and not a letter.
        const QColor buttonFace = button.pixelColor(button.width() / 2, 2);
        const QColor buttonText = ok->palette().color(QPalette::ButtonText);
        QVERIFY2(contrast(buttonText, buttonFace) >= kReadableContrast,
                 qPrintable(buttonText.name() + QStringLiteral(" on ") + buttonFace.name()));
        box->close();
    }

private:
    // Declared first and so destroyed last, after any window still held by fixture_.
    std::unique_ptr<IsolatedAppData> userData_;
    KeyPair myKey_;
    std::unique_ptr<SignedInWindow> fixture_;
};

QTEST_MAIN(TestOutsideText)
#include "test_outsidetext.moc"
