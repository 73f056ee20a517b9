/*
 * Turns the two buttons into a chain of requests: a click handler checks the fields, locks the
 * controls and sends through api, and the succeeded or failed handler takes up the reply. A new
 * account goes on to a login, and a login goes on to fetchMe. Failures unlock the controls before
 * their message is shown.
 */
#include "mainwindow.h"

#include "texts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Sign-in and registration. Whether a request is under way shows only as the
// disabled state of the two buttons and the two fields.

void MainWindow::onLoginClicked()
{
    const QString username = usernameInput->text().trimmed();
    const QString password = passwordInput->text();
    if (username.isEmpty() || password.isEmpty()) {
        showAuthError(localized(Texts::signInMissingFields));
        return;
    }
    clearAuthError();
    setAuthBusy(true);
    api.login(username, password, rememberCheck && rememberCheck->isChecked());
}

// The controls stay locked here, because the sign-in still waits for the reply to fetchMe; if that
// fails, onMeFailed unlocks them.
void MainWindow::onLoginSucceeded(const QString&) { api.fetchMe(); }

void MainWindow::onLoginFailed(const QString& message)
{
    setAuthBusy(false);
    showAuthError(message);
}

void MainWindow::onRegisterClicked()
{
    // The name loses its outer spaces but the password is taken as typed, so a name of spaces
    // counts as missing and a password of spaces does not.
    const QString username = usernameInput->text().trimmed();
    const QString password = passwordInput->text();
    if (username.isEmpty() || password.isEmpty()) {
        showAuthError(localized(Texts::registerMissingFields));
        return;
    }
    clearAuthError();
    setAuthBusy(true);
    // setAuthBusy changes the text of primaryButton alone, so this button's text is set here and
    // put back by both registration outcomes.
    ghostButton->setText(localized(Texts::creatingAccount));
    api.registerAccount(username, password);
}

void MainWindow::onRegisterSucceeded(const QString&)
{
    setAuthBusy(false);
    ghostButton->setText(localized(Texts::createAccountButton));
    clearAuthError();
    // A fresh account signs in at once; remember-me stays off whatever the box says.
    api.login(usernameInput->text().trimmed(), passwordInput->text(), false);
}

void MainWindow::onRegisterFailed(const QString& message)
{
    setAuthBusy(false);
    ghostButton->setText(localized(Texts::createAccountButton));
    showAuthError(message);
}

void MainWindow::onMeFailed(const QString& message)
{
    setAuthBusy(false);
    showAuthError(message);
}

void MainWindow::setAuthBusy(bool busy)
{
    for (QWidget* control : {static_cast<QWidget*>(primaryButton), static_cast<QWidget*>(ghostButton),
                             static_cast<QWidget*>(usernameInput), static_cast<QWidget*>(passwordInput)})
        control->setEnabled(!busy);
    primaryButton->setText(localized(busy ? Texts::signingIn : Texts::signInButton));
}

void MainWindow::clearAuthError()
{
    authError->hide();
    authError->clear();
}

void MainWindow::showAuthError(const QString& text)
{
    authError->setText(text);
    authError->show();
}
