#include "ui/servers/serversrail.h"

#include "api/apiclient.h"
#include "chat/chatsession.h"
#include "ui/servers/createserverdialog.h"
#include "ui/servers/servericon.h"
#include "ui/shell/filedialogs.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/plaintext.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int kButtonSpacing = 4;
const char* const kGroupIdProperty = "groupId";

// A button's text is read for mnemonics: an "&" of a name must show as itself.
QString buttonText(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

ServersRail::ServersRail(ApiClient& client, const ChatSession& chatSession, Language startLanguage, QWidget* parent)
    : QWidget(parent), api_(client), session_(chatSession), language_(startLanguage)
{
    setObjectName(QStringLiteral("serversRail"));
    // Shorter (and scrolling) when the rail is full.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Its own hints decide (as tall as the buttons, down to nothing), not the scroll area's.
    layout->setSizeConstraint(QLayout::SetNoConstraint);

    // More servers than the rail has room for scroll (by wheel or by the open
    // server coming into view); a scroll bar would not fit beside the buttons.
    serversScroll = new QScrollArea(this);
    serversScroll->setObjectName(QStringLiteral("serversScroll"));
    serversScroll->setFrameShape(QFrame::NoFrame);
    // Tab goes to the server buttons themselves, not to the strip that holds them.
    serversScroll->setFocusPolicy(Qt::NoFocus);
    serversScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    serversScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The container is sized from the list itself, so the scroll range is right at once.
    serversScroll->setWidgetResizable(false);
    serversScroll->setFixedWidth(kButtonSize);
    layout->addWidget(serversScroll);

    serversContainer = new QWidget(serversScroll);
    serversContainer->setObjectName(QStringLiteral("serversContainer"));
    // A plain widget paints the sheet's background only when asked to.
    serversContainer->setAttribute(Qt::WA_StyledBackground);
    buttonLayout_ = new QVBoxLayout(serversContainer);
    buttonLayout_->setContentsMargins(0, 0, 0, 0);
    buttonLayout_->setSpacing(kButtonSpacing);
    serversScroll->setWidget(serversContainer);

    // The replies to the requests this rail makes (a single-server reply is not asked for here).
    connect(&api_, &ApiClient::serversLoaded, this, &ServersRail::onServersLoaded);
    connect(&api_, &ApiClient::serverCreated, this, &ServersRail::onServerCreated);
    connect(&api_, &ApiClient::serverCreateFailed, this, &ServersRail::onServerCreateFailed);
    connect(&api_, &ApiClient::serverIconUploaded, this, &ServersRail::onServerIconUploaded);
    connect(&api_, &ApiClient::serverIconUploadFailed, this, &ServersRail::onServerIconUploadFailed);
    connect(&api_, &ApiClient::serverIconLoaded, this, &ServersRail::onServerIconLoaded);
    connect(&api_, &ApiClient::serverIconFailed, this,
            [this](const QString& groupId, const QString&) { onServerIconFailed(groupId); });
}

ServersRail::~ServersRail() = default;

void ServersRail::refresh() { api_.fetchServers(); }

void ServersRail::retranslate(Language newLanguage)
{
    language_ = newLanguage;
    for (QPushButton* button : serverButtons())
        button->setAccessibleDescription(pick(Texts::a11yServerDescription, language_));
}

void ServersRail::onSignedIn() { forgetPendingOpen(); }

void ServersRail::forgetPendingOpen()
{
    pendingOpenId_.clear();
    pendingOpenUser_.clear();
}

QSize ServersRail::sizeHint() const
{
    // As tall as the buttons; the rail's layout makes it shorter when they do not fit.
    const int count = int(listed_.size());
    return QSize(kButtonSize, count == 0 ? 0 : count * kButtonSize + (count - 1) * kButtonSpacing);
}

QSize ServersRail::minimumSizeHint() const { return QSize(kButtonSize, 0); }

QList<QPushButton*> ServersRail::serverButtons() const
{
    QList<QPushButton*> buttons;
    for (int i = 0; i < buttonLayout_->count(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(buttonLayout_->itemAt(i)->widget()))
            buttons.append(button);
    }
    return buttons;
}

// --- the list -----------------------------------------------------------------------

void ServersRail::onServersLoaded(const QJsonArray& list)
{
    servers_ = list;
    listed_ = ServerCore::serverList(servers_);
    refreshIcons();
    rebuildServerRail();
    if (pendingOpenId_.isEmpty() || !ServerCore::find(listed_, pendingOpenId_))
        return;
    // Only for the user who created it: after a sign-out, or another sign-in, it is not waited for.
    const QString groupId = pendingOpenId_;
    const bool sameUser = !pendingOpenUser_.isEmpty() && pendingOpenUser_ == session_.username();
    forgetPendingOpen();
    if (sameUser)
        openServer(groupId);
}

void ServersRail::rebuildServerRail()
{
    // This may run inside a button's own click or menu: the old buttons leave the
    // layout at once but are deleted only once control is back in the event loop.
    while (QLayoutItem* item = buttonLayout_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    int currentIndex = -1;
    // Buttons made after the window would come last in the Tab order: they are
    // put where they stand, after the control the Tab key reaches before the strip.
    QWidget* before = serversScroll->previousInFocusChain();
    while (before != serversScroll && !(before->focusPolicy() & Qt::TabFocus))
        before = before->previousInFocusChain();
    for (const ServerCore::Server& server : listed_) {
        QPushButton* button = makeServerButton(server);
        QWidget::setTabOrder(before, button);
        before = button;
        buttonLayout_->addWidget(button);
        if (button->isChecked())
            currentIndex = buttonLayout_->count() - 1;
    }
    const int height = sizeHint().height();
    serversContainer->setFixedSize(kButtonSize, height);
    // Never taller than the buttons.
    setMaximumHeight(height);
    updateGeometry();
    if (currentIndex >= 0) {
        const int middle = currentIndex * (kButtonSize + kButtonSpacing) + kButtonSize / 2;
        serversScroll->ensureVisible(0, middle, 0, kButtonSize / 2 + kButtonSpacing);
    }
}

QPushButton* ServersRail::makeServerButton(const ServerCore::Server& server)
{
    auto* button = new QPushButton(serversContainer);
    button->setObjectName(QStringLiteral("serverBtn"));
    button->setProperty(kGroupIdProperty, server.groupId);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setCursor(Qt::PointingHandCursor);
    button->setCheckable(true);
    button->setChecked(server.groupId == currentServerId_);
    // The name comes from other people: shown literally, never as rich text.
    button->setToolTip(PlainText::toolTip(ServerCore::title(server)));
    // Read aloud as its name, whether the button shows a picture or a letter.
    button->setAccessibleName(ServerCore::title(server));
    button->setAccessibleDescription(pick(Texts::a11yServerDescription, language_));
    const Icon icon = icons_.value(server.groupId);
    if (!icon.picture.isNull()) {
        button->setIcon(icon.picture);
        button->setIconSize(QSize(kIconSize, kIconSize));
    } else {
        button->setText(buttonText(ServerCore::initial(server.name)));
    }
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    const QString groupId = server.groupId;
    connect(button, &QPushButton::clicked, this, [this, groupId] { openServer(groupId); });
    // The menu's loop must not run inside the button's own event: a list arriving
    // meanwhile deletes the button, and its event handler would then return into
    // freed memory. The menu runs from the event loop instead.
    QPointer<QPushButton> guarded = button;
    connect(button, &QWidget::customContextMenuRequested, this, [this, groupId, guarded](const QPoint& position) {
        QMetaObject::invokeMethod(
            this, [this, groupId, guarded, position] { showServerContextMenu(groupId, guarded, position); },
            Qt::QueuedConnection);
    });
    return button;
}

// --- a server's page --------------------------------------------------------------

void ServersRail::openServer(const QString& groupId)
{
    currentServerId_ = groupId;
    forgetPendingOpen();
    rebuildServerRail();
    const auto server = ServerCore::find(listed_, groupId);
    const QString title = server ? ServerCore::title(*server) : groupId;
    emit serverOpened(title, server ? ServerCore::initial(server->name) : QString());
    const QPixmap icon = icons_.value(groupId).picture;
    if (!icon.isNull())
        emit openServerIconShown(icon);
}

void ServersRail::showServerContextMenu(const QString& groupId, const QPointer<QPushButton>& button,
                                        const QPoint& position)
{
    const auto server = ServerCore::find(listed_, groupId);
    if (!button || !button->isVisible() || !server)
        return; // the list changed before the menu could open
    QMenu menu(window());
    menu.setObjectName(QStringLiteral("serverMenu"));
    // Only the owner may change the icon; the service refuses everyone else.
    QAction* upload = ServerCore::ownedBy(*server, session_.username())
                          ? menu.addAction(pick(Texts::serverMenuUploadIcon, language_))
                          : nullptr;
    QAction* open = menu.addAction(pick(Texts::serverMenuOpen, language_));
    // From here on the button may be deleted at any moment; only the identifier is used.
    QAction* chosen = menu.exec(button->mapToGlobal(position));
    if (chosen && chosen == upload)
        chooseServerIcon(groupId);
    else if (chosen && chosen == open)
        openServer(groupId);
}

// --- creating a server ------------------------------------------------------------

void ServersRail::showCreateServerDialog()
{
    CreateServerDialog dialog(language_, window());
    connect(&dialog, &CreateServerDialog::createRequested, this,
            [this](const QString& name, const QString& description) { api_.createServer(name, description); });
    dialog.exec();
}

void ServersRail::onServerCreated(const QJsonObject& server)
{
    const QString groupId = server.value(QLatin1String("groupId")).toString();
    // The page opens when the list holding the new server arrives, so that it has its name.
    if (!groupId.isEmpty() && !session_.username().isEmpty()) {
        pendingOpenId_ = groupId;
        pendingOpenUser_ = session_.username();
    }
    api_.fetchServers();
}

void ServersRail::onServerCreateFailed(const QString& message)
{
    warn(pick(Texts::serverCreateFailed, language_).arg(message));
}

// --- icons ------------------------------------------------------------------------

void ServersRail::chooseServerIcon(const QString& groupId)
{
    const auto server = ServerCore::find(listed_, groupId);
    if (!server || !ServerCore::ownedBy(*server, session_.username()))
        return;
    const QString path = FileDialogs::openFile(window(), pick(Texts::serverIconCaption, language_),
                                               pick(Texts::serverIconFilter, language_));
    if (path.isEmpty())
        return;
    switch (ServerIcon::check(path)) {
    case ServerIcon::Check::Ok:
        api_.uploadServerIcon(groupId, path);
        return;
    case ServerIcon::Check::Unreadable:
        warn(pick(Texts::serverIconUnreadable, language_));
        return;
    case ServerIcon::Check::TooLarge:
        warn(pick(Texts::serverIconTooLarge, language_));
        return;
    case ServerIcon::Check::NotImage:
        warn(pick(Texts::serverIconNotImage, language_));
        return;
    }
}

void ServersRail::onServerIconUploaded(const QString& groupId, const QString&)
{
    // The icon keeps its address when it is replaced: fetch it anew with the list.
    icons_.remove(groupId);
    api_.fetchServers();
}

void ServersRail::onServerIconUploadFailed(const QString&, const QString& message)
{
    warn(pick(Texts::serverIconUploadFailed, language_).arg(message));
}

void ServersRail::refreshIcons()
{
    QHash<QString, Icon> kept;
    for (const ServerCore::Server& server : listed_) {
        if (server.iconUrl.isEmpty())
            continue;
        Icon icon = icons_.value(server.groupId);
        if (icon.url != server.iconUrl)
            icon = Icon{server.iconUrl, QPixmap(), false};
        if (icon.picture.isNull() && !icon.loading) {
            icon.loading = true;
            api_.fetchServerIcon(server.groupId);
        }
        kept.insert(server.groupId, icon);
    }
    icons_ = std::move(kept);
}

void ServersRail::onServerIconLoaded(const QString& groupId, const QByteArray& image)
{
    const auto found = icons_.find(groupId);
    if (found == icons_.end())
        return; // no longer listed with an icon
    found->loading = false;
    found->picture = ServerIcon::buttonPicture(image, kIconSize, kButtonRadius - 1, devicePixelRatioF());
    if (found->picture.isNull())
        return; // the letter stays
    for (QPushButton* button : serverButtons()) {
        if (button->property(kGroupIdProperty).toString() == groupId) {
            button->setText(QString());
            button->setIcon(found->picture);
            button->setIconSize(QSize(kIconSize, kIconSize));
        }
    }
    // The page's header shows it too, also a new one after an upload.
    if (groupId == currentServerId_)
        emit openServerIconShown(found->picture);
}

void ServersRail::onServerIconFailed(const QString& groupId)
{
    const auto found = icons_.find(groupId);
    if (found != icons_.end())
        found->loading = false;
}

void ServersRail::warn(const QString& text) { MessageBoxes::warning(window(), text); }
