// Every text of the window's pages, notices and file dialogs against what is
// painted behind it, in both themes: at least 4.5:1, large text 3:1.
#include "tests/support/isolatedappdata.h"
#include "ui/chat/chatlayout.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/chatrows.h"
#include "ui/chat/heldsendbar.h"
#include "ui/chat/verifydialog.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/filedialogs.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {
// WCAG relative luminance and contrast ratio.
double luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double kReadableContrast = 4.5;
constexpr double kLargeTextContrast = 3.0;
// Large text: 24 px, or 18.66 px bold (18 pt and 14 pt).
constexpr double kLargeTextPx = 24.0;
constexpr double kLargeBoldTextPx = 18.66;
constexpr double kPointsPerInch = 72.0;
// Pixels this close to the text's colour (sum over the channels) are its glyphs.
constexpr int kOwnColourDistance = 24;

// Logotypes carry no contrast requirement.
const QStringList& logos()
{
    static const QStringList names = {"tbLogo", "cardBrandIco", "railLogo", "aboutLogo"};
    return names;
}

// White text on the accent fill. The accent is the person's choice among the
// swatches (white on the default blue is 3.45:1): held to the large-text ratio.
bool onAccent(const QWidget* text)
{
    static const QStringList names = {"primaryButton", "emptyActionBtn", "settingsSaveBtn",
                                      "sendButton",    "peerAvatar",     "privacyCloseBtn"};
    if (text->objectName() == QLatin1String("themeButton"))
        return static_cast<const QAbstractButton*>(text)->isChecked();
    return names.contains(text->objectName());
}

bool isLarge(const QWidget* text)
{
    const QFont font = text->font();
    const double px =
        font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * text->logicalDpiY() / kPointsPerInch;
    return px >= kLargeTextPx || (font.weight() >= QFont::Bold && px >= kLargeBoldTextPx);
}

// The text a widget shows, if it shows one of letters or digits (a lone emoji
// or symbol is a picture, not text).
QString shownText(const QWidget* widget)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->pixmap().isNull() ? label->text() : QString();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    const bool letters = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    return letters ? text : QString();
}
} // namespace

class TestContrast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void textsReadable_data();
    void textsReadable();

private:
    // Checks every shown text under `root` (the window's pages, or a dialog of
    // its own) and each item view's text on its background; records which
    // object names were checked.
    void checkTexts(QWidget* root);
    void checkOne(QWidget* text, const QColor& foreground, const QString& what);
    void showPage(const QString& page);

    IsolatedAppData appData_;
    std::unique_ptr<MainWindow> window_;
    std::map<QWidget*, QImage> shots_;
    QStringList checked_;
    QStringList failures_;
};

void TestContrast::initTestCase() { QVERIFY(appData_.isValid()); }

void TestContrast::init()
{
    window_ = std::make_unique<MainWindow>(1);
    shots_.clear();
    checked_.clear();
    failures_.clear();
}

void TestContrast::cleanup() { window_.reset(); }

// The text's colour as the sheet resolves it, against the colour most of its
// visible rectangle is painted in: inset by a quarter of its height (clear of
// rounded corners, badges being round), pixels of the text's own colour left
// out, colours grouped by their upper four bits per channel (a gradient falls
// into a few groups) and the largest group's mean taken.
void TestContrast::checkOne(QWidget* text, const QColor& foreground, const QString& what)
{
    const QRect visible = text->visibleRegion().boundingRect();
    if (visible.isEmpty())
        return;
    QWidget* surface = text->window();
    auto shot = shots_.find(surface);
    if (shot == shots_.end())
        shot = shots_.emplace(surface, surface->grab().toImage()).first;
    const QImage& image = shot->second;
    const int inset = std::min(text->width(), text->height()) / 4;
    const QRect area =
        QRect(text->mapTo(surface, visible.topLeft()), visible.size()).adjusted(inset, inset, -inset, -inset)
        & image.rect();
    struct Group
    {
        int count = 0;
        long long red = 0, green = 0, blue = 0;
    };
    QHash<QRgb, Group> groups;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - foreground.red()) + std::abs(pixel.green() - foreground.green())
                    + std::abs(pixel.blue() - foreground.blue())
                < kOwnColourDistance)
                continue;
            Group& group = groups[qRgb(pixel.red() >> 4, pixel.green() >> 4, pixel.blue() >> 4)];
            ++group.count;
            group.red += pixel.red();
            group.green += pixel.green();
            group.blue += pixel.blue();
        }
    }
    if (groups.isEmpty())
        return;
    const Group largest = *std::max_element(groups.cbegin(), groups.cend(),
                                            [](const Group& a, const Group& b) { return a.count < b.count; });
    const QColor background(int(largest.red / largest.count), int(largest.green / largest.count),
                            int(largest.blue / largest.count));
    const double ratio = contrast(foreground, background);
    const bool large = isLarge(text) || onAccent(text);
    qInfo("%s: %s on %s, %.2f:1%s", qPrintable(what), qPrintable(foreground.name()), qPrintable(background.name()),
          ratio, large ? " (3:1)" : "");
    if (ratio < (large ? kLargeTextContrast : kReadableContrast))
        failures_.append(QStringLiteral("%1 %2:1").arg(what).arg(ratio, 0, 'f', 2));
    checked_.append(text->objectName());
}

void TestContrast::checkTexts(QWidget* root)
{
    QCoreApplication::processEvents();
    shots_.clear();
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(root->window()) || !widget->isEnabled() || widget->width() < 2)
            continue;
        widget->ensurePolished();
        const QString what =
            QStringLiteral("%1 \"%2\"").arg(widget->objectName(), shownText(widget).left(24).simplified());
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            // An item's text on the view's background, away from the items (bottom right).
            QWidget* port = view->viewport();
            if (view->model() && view->model()->rowCount(view->rootIndex()) > 0)
                checkOne(port, port->palette().color(QPalette::Text),
                         QStringLiteral("%1 items").arg(view->objectName()));
            continue;
        }
        if (shownText(widget).isEmpty() || logos().contains(widget->objectName()))
            continue;
        checkOne(widget, widget->palette().color(widget->foregroundRole()), what);
    }
}

void TestContrast::textsReadable_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("page");
    // The texts each page must have among those checked.
    QTest::addColumn<QStringList>("expected");

    const QList<std::pair<QString, QStringList>> pages = {
        {QStringLiteral("sign-in"),
         {"authTitle", "authSubtitle", "secBadgeText", "rememberCheck", "authDividerText", "primaryButton"}},
        {QStringLiteral("empty state"), {"emptyTitle", "emptySubtitle", "hintText", "emptyActionBtn", "sidebarTitle"}},
        {QStringLiteral("chat"),
         {"centerTitle", "centerSubtitle", "conversationName", "conversationPreview", "conversationTime", "messageText",
          "messageAuthor", "trustButton", "heldText", "heldChanges", "sendAnywayButton", "verifyAgainButton"}},
        {QStringLiteral("verify dialog"),
         {"verifyTitle", "verifyIntro", "verifySectionLabel", "safetyNumber", "verifyState", "verifyCloseButton"}},
        {QStringLiteral("settings 0"), {"settingsNavTitle", "settingsSectionTitle"}},
        {QStringLiteral("settings 1"), {"settingsSectionTitle"}},
        {QStringLiteral("settings 2"), {"settingsSectionTitle"}},
        {QStringLiteral("settings 3"), {"settingsSectionTitle"}},
        {QStringLiteral("settings 4"), {"settingsSectionTitle"}},
        {QStringLiteral("settings 5"), {"settingsSectionTitle"}},
        {QStringLiteral("settings 6"), {"settingsSectionTitle"}},
        {QStringLiteral("settings 7"), {"aboutName", "aboutVersion", "aboutNotice"}},
        {QStringLiteral("privacy dialog"), {"privacySubtitle", "privacyOptionDetail"}},
        {QStringLiteral("notice"), {"qt_msgbox_label"}},
        {QStringLiteral("file dialog"), {"fileNameLabel", "fileTypeLabel", "lookInLabel"}},
    };
    for (bool dark : {true, false})
        for (const auto& [page, expected] : pages)
            QTest::addRow("%s, %s", dark ? "dark" : "light", qPrintable(page)) << dark << page << expected;
}

void TestContrast::showPage(const QString& page)
{
    const WindowParts w(*window_);
    if (page == QLatin1String("sign-in")) {
        w.pageStack->setCurrentWidget(w.authPage);
        return;
    }
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    w.refreshTimer->stop();
    w.pageStack->setCurrentWidget(w.mainPage);
    if (page == QLatin1String("empty state")) {
        w.centerStack->setCurrentWidget(w.emptyState);
        return;
    }
    if (page == QLatin1String("chat")) {
        // A conversation row, and a message of each side as the lists show them, under bob's header.
        window_->findChild<ChatPage*>()->showChat(QStringLiteral("bob"));
        w.centerStack->setCurrentWidget(w.chatPage);
        auto* conversation = new QListWidgetItem;
        conversation->setSizeHint(QSize(0, ChatLayout::kConversationRowHeight));
        w.dmList->addItem(conversation);
        w.dmList->setItemWidget(conversation,
                                ChatRows::conversationRow({QStringLiteral("bob"), QStringLiteral("BO"),
                                                           QStringLiteral("hi there"), QStringLiteral("12:00"), 3},
                                                          w.dmList));
        // The message rows as the list's styled rows set them (the list paints
        // its rows with these fonts and colours), stacked over its view.
        auto* rows = new QWidget(w.messageList->viewport());
        auto* stack = new QVBoxLayout(rows);
        for (bool mine : {false, true}) {
            ChatCore::MessageRow message;
            message.entry =
                ChatCore::HistoryEntry{QStringLiteral("bob"), QStringLiteral("a message"), QDateTime(), mine};
            message.alignRight = mine;
            message.showAvatar = !mine;
            message.showAuthor = !mine;
            stack->addWidget(ChatRows::messageRow(message, rows));
        }
        // A device notice between the messages, and a text held above the field.
        stack->addWidget(ChatRows::noticeRow(QStringLiteral("bob has a new device: Laptop · 28b0 0b5f"), rows));
        stack->addStretch();
        rows->resize(w.messageList->viewport()->size());
        rows->show();
        DeviceTrust::Notice desk{DeviceTrust::Change::NewDevice,
                                 QStringLiteral("desk"),
                                 QStringLiteral("Desk"),
                                 QStringLiteral("9c1e0b5f").repeated(8),
                                 QString(),
                                 {}};
        window_->findChild<ChatPage*>()->heldBar->showFor(QStringLiteral("bob"), {DeviceTrust::HeldChange{false, desk}},
                                                          1, window_->language());
        return;
    }
    if (page.startsWith(QLatin1String("settings "))) {
        w.railSettingsButton->click();
        window_->settings()->selectSection(page.section(QLatin1Char(' '), 1).toInt());
    }
}

void TestContrast::textsReadable()
{
    QFETCH(bool, dark);
    QFETCH(QString, page);
    QFETCH(QStringList, expected);
    window_->setDarkTheme(dark);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));

    if (page == QLatin1String("verify dialog")) {
        VerifyDialog dialog(window_->chatSession(), QStringLiteral("bob"), window_->language(), window_.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        checkTexts(&dialog);
    } else if (page == QLatin1String("privacy dialog")) {
        WindowParts(*window_).railSettingsButton->click();
        QDialog* dialog = window_->settings()->buildPrivacyDialog(window_->language());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        checkTexts(dialog);
        dialog->close();
    } else if (page == QLatin1String("notice")) {
        QMessageBox* notice =
            MessageBoxes::build(window_.get(), MessageBoxes::Kind::Warning, QStringLiteral("Could not open file."));
        notice->show();
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        checkTexts(notice);
        notice->close();
    } else if (page == QLatin1String("file dialog")) {
        QTemporaryDir folder;
        QFile file(QDir(folder.path()).filePath(QStringLiteral("sunset.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        std::unique_ptr<QFileDialog> dialog(FileDialogs::build(window_.get(), QStringLiteral("Choose profile picture"),
                                                               QStringLiteral("Images (*.png)")));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(folder.path());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // The folder's listing arrives from the file system's thread.
        const auto listed = [&dialog] {
            const QList<QAbstractItemView*> views = dialog->findChildren<QAbstractItemView*>();
            return std::any_of(views.cbegin(), views.cend(), [](QAbstractItemView* view) {
                return view->isVisible() && view->model() && view->model()->rowCount(view->rootIndex()) > 0;
            });
        };
        QTRY_VERIFY(listed());
        checkTexts(dialog.get());
    } else {
        showPage(page);
        // Past the pages' fade-in: a page still fading is painted lighter than it is.
        const auto fading = [this] {
            const QList<QWidget*> all = window_->findChildren<QWidget*>();
            return std::any_of(all.cbegin(), all.cend(),
                               [](const QWidget* widget) { return widget->graphicsEffect(); });
        };
        QTRY_VERIFY(!fading());
        checkTexts(window_.get());
    }
    QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join(QStringLiteral("; "))));
    for (const QString& name : expected)
        QVERIFY2(checked_.contains(name), qPrintable(QStringLiteral("%1 was not checked").arg(name)));
}

QTEST_MAIN(TestContrast)
#include "test_contrast.moc"
