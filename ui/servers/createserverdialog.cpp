/*
 * Builds a two-field form in one language, fixed at construction, and turns its input into a
 * single signal. Cancel goes straight to QDialog::reject, while Create passes both texts to
 * ServerCore::createRequest, which alone decides whether they make a request. The dialog contacts
 * no service itself: its opener must connect createRequested before running it, because the signal
 * is sent once, just before the dialog closes.
 */
#include "ui/servers/createserverdialog.h"

#include "chat/servercore.h"
#include "ui/shell/widgetbuild.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kMargin = 24;
constexpr int kSpacing = 14;
} // namespace

using WidgetBuild::makeLabel;

CreateServerDialog::CreateServerDialog(Language language, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("createServerDialog"));
    setWindowTitle(pick(Texts::createServerWindowTitle, language));
    setFixedWidth(kWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kSpacing);
    layout->addWidget(makeLabel(pick(Texts::createServerTitle, language), "createServerTitle", this));
    QLabel* hint = makeLabel(pick(Texts::createServerHint, language), "createServerHint", this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    layout->addWidget(makeLabel(pick(Texts::createServerNameLabel, language), "createServerFieldLabel", this));
    nameInput = new QLineEdit(this);
    nameInput->setObjectName(QStringLiteral("serverNameInput"));
    nameInput->setPlaceholderText(pick(Texts::createServerNamePlaceholder, language));
    // The field itself stops longer input, typed or pasted, so the user sees the limit while
    // editing.
    nameInput->setMaxLength(ServerCore::kNameMaxLength);
    layout->addWidget(nameInput);

    layout->addWidget(makeLabel(pick(Texts::createServerDescriptionLabel, language), "createServerFieldLabel", this));
    descriptionInput = new QLineEdit(this);
    descriptionInput->setObjectName(QStringLiteral("serverDescriptionInput"));
    descriptionInput->setPlaceholderText(pick(Texts::createServerDescriptionPlaceholder, language));
    descriptionInput->setMaxLength(ServerCore::kDescriptionMaxLength);
    layout->addWidget(descriptionInput);

    auto* buttons = new QHBoxLayout;
    cancelBtn = new QPushButton(pick(Texts::createServerCancel, language), this);
    cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    // Push buttons in a dialog are auto-default, so Cancel would take over Return whenever it had
    // the focus. Without that, Return stays with createBtn and Cancel is pressed with Space.
    cancelBtn->setAutoDefault(false);
    createBtn = new QPushButton(pick(Texts::createServerButton, language), this);
    createBtn->setObjectName(QStringLiteral("createBtn"));
    // Return in either field creates the server.
    createBtn->setDefault(true);
    // Equal stretch gives both buttons the same width, whatever the length of their texts.
    for (QPushButton* button : {cancelBtn, createBtn}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button, 1);
    }
    layout->addLayout(buttons);

    connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(createBtn, &QPushButton::clicked, this, &CreateServerDialog::onCreateClicked);
    nameInput->setFocus();
}

CreateServerDialog::~CreateServerDialog() = default;

void CreateServerDialog::onCreateClicked()
{
    const auto request = ServerCore::createRequest(nameInput->text(), descriptionInput->text());
    // No request means the input was refused: the dialog stays open without a message, and the
    // cursor returns to the name.
    if (!request) {
        nameInput->setFocus();
        return;
    }
    // Sent before accept(), so directly connected receivers run while the dialog is still open.
    // They get the values from the request, not the raw field texts.
    emit createRequested(request->name, request->description);
    accept();
}
