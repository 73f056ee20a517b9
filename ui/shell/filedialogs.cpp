#include "shell/filedialogs.h"

#include <QFileDialog>

namespace FileDialogs {

namespace {
ScriptedFiles*& script()
{
    static ScriptedFiles* current = nullptr;
    return current;
}
} // namespace

QString openFile(QWidget* parent, const QString& caption, const QString& filter)
{
    if (ScriptedFiles* scripted = script()) {
        scripted->captions.append(caption);
        return scripted->paths.isEmpty() ? QString() : scripted->paths.takeFirst();
    }
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

ScriptedFiles::ScriptedFiles() { script() = this; }

ScriptedFiles::~ScriptedFiles() { script() = nullptr; }

} // namespace FileDialogs
