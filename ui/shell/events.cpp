// Keyboard and mouse routing the widgets do not do themselves.
#include "mainwindow.h"

#include "chatcore.h"
#include "restart.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Return sends; Shift+Return goes on to the line edit, the keypad Enter is not ours.
    if (watched == msgInput && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (ChatCore::isSendKey(key->key(), key->modifiers())) {
            onSendClicked();
            return true;
        }
    }
    // A press on the footer: the avatar changes the picture, anywhere else opens the user menu.
    if (watched->objectName() == QLatin1String("sideFooter") && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (footerAvatar && footerAvatar->geometry().contains(mouse->position().toPoint()))
            chooseAvatar();
        else
            showUserMenu(sideFooter);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_R && (event->modifiers() & Qt::ControlModifier)) {
        Restart::restartApplication();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
