#pragma once

// Driving the servers' modal parts from a test: the rail's context menu and the
// create-server dialog run their own loops, so the test acts from a timer once
// they are up.
#include "ui/servers/createserverdialog.h"
#include "ui/servers/serversrail.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace ServersTest {

// Runs `act` once a widget of type T is the active popup (menus) or modal window (dialogs).
template <typename T> void whenShown(std::function<void(T*)> act)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (T* found = qobject_cast<T*>(shown)) {
            poll->stop();
            poll->deleteLater();
            act(found);
        }
    });
    poll->start();
}

// The texts of a menu's actions, in order.
inline QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->text());
    return texts;
}

// Chooses the action with `text` as a user does, which ends the menu's loop with it.
inline void choose(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
    }
    menu->close();
}

// A right click on `button`, as the platform delivers it.
inline void rightClick(QPushButton* button)
{
    const QPoint position = button->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, button->mapToGlobal(position));
    QApplication::sendEvent(button, &event);
}

} // namespace ServersTest
