#include "ui/shell/filedialogs.h"

#include <QFileDialog>
#include <QPointer>

#include <functional>

namespace FileDialogs {

namespace {
using Answerer = std::function<QString(const QString& caption, const QString& filter)>;

Answerer& answererOverride()
{
    static Answerer answerer;
    return answerer;
}
} // namespace

QString openFile(QWidget* parent, const QString& caption, const QString& filter)
{
    if (answererOverride())
        return answererOverride()(caption, filter);
    // Guarded: closing the window while the dialog runs takes its child dialog with it.
    const QPointer<QFileDialog> dialog = build(parent, caption, filter);
    const bool chosen = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return QString();
    const QString path = chosen ? dialog->selectedFiles().value(0) : QString();
    delete dialog.data();
    return path;
}

QFileDialog* build(QWidget* parent, const QString& caption, const QString& filter)
{
    auto* dialog = new QFileDialog(nullptr, caption, QString(), filter);
    dialog->setObjectName(QStringLiteral("fileDialog"));
    // Parented once it has its name: the window's sheet styles it, and its
    // widgets, by that name (a name set later would not restyle them).
    dialog->setParent(parent, dialog->windowFlags());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    return dialog;
}

Script::Script(QStringList scripted) : answers_(std::move(scripted))
{
    answererOverride() = [this](const QString& caption, const QString& filter) {
        dialogs_.append(Asked{caption, filter});
        return answers_.isEmpty() ? QString() : answers_.takeFirst();
    };
}

Script::~Script() { answererOverride() = Answerer(); }

} // namespace FileDialogs
