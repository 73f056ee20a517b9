#include "shell/filedialogs.h"

#include <QFileDialog>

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
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

Script::Script(QStringList scripted) : answers(std::move(scripted))
{
    answererOverride() = [this](const QString& caption, const QString& filter) {
        dialogs.append(Asked{caption, filter});
        return answers.isEmpty() ? QString() : answers.takeFirst();
    };
}

Script::~Script() { answererOverride() = Answerer(); }

} // namespace FileDialogs
