// The bilingual texts: the chooser and the live switch.
#include "mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Any other index, including the -1 of a chooser with no selection, gives the sv text.
constexpr int kEnglishIndex = 1;
} // namespace

// The null test allows calls before the chooser exists; they count as not English.
bool MainWindow::isEnglish() const { return langCombo && langCombo->currentIndex() == kEnglishIndex; }

QString MainWindow::localized(const QString& sv, const QString& en) const { return isEnglish() ? en : sv; }

QString MainWindow::localized(const TextPair& pair) const
{
    return localized(QString::fromUtf8(pair.sv), QString::fromUtf8(pair.en));
}

// Rewrites the texts of existing widgets, so a switch rebuilds nothing. Pointers used without a
// test, such as authTitle and emptyState, must be set before the first call; the tested ones may
// still be null.
void MainWindow::applyLanguage()
{
    authTitle->setText(localized(Texts::authTitle));
    authSubtitle->setText(localized(Texts::authSubtitle));
    usernameInput->setPlaceholderText(localized(Texts::usernamePlaceholder));
    passwordInput->setPlaceholderText(localized(Texts::passwordPlaceholder));
    primaryButton->setText(localized(Texts::signInButton));
    ghostButton->setText(localized(Texts::createAccountButton));
    sidebarTitle->setText(localized(Texts::sidebarTitle));
    sideSearch->setPlaceholderText(localized(Texts::searchPlaceholder));
    if (railMessagesButton)
        railMessagesButton->setToolTip(localized(Texts::railMessagesTooltip));
    if (railSettingsButton)
        railSettingsButton->setToolTip(localized(Texts::railSettingsTooltip));
    myStatus->setText(localized(Texts::statusOnline));
    if (emptyActionBtn)
        emptyActionBtn->setText(localized(Texts::emptyAction));
    // Found by object name: if the label is renamed, this block is skipped silently and the old
    // language stays.
    if (auto* title = emptyState->findChild<QLabel*>(QStringLiteral("emptyTitle")))
        title->setText(localized(Texts::emptyTitle));
    if (auto* subtitle = emptyState->findChild<QLabel*>(QStringLiteral("emptySubtitle")))
        subtitle->setText(localized(Texts::emptySubtitle));
    // The client receives finished strings, not pairs, so they have to be handed over again after
    // each switch.
    api.setRefusalTexts({localized(Texts::serviceRedirectRefused), localized(Texts::serviceAnswerTooLarge),
                         localized(Texts::serviceAnswerUnreadable)});
}
