#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The window's "open file" dialogs. Tests script the files the next dialogs
// return, so that no modal dialog blocks them.
namespace FileDialogs {

// The platform's "open file" dialog with `caption` and `filter`, started in the
// platform's default folder; the chosen path, or an empty text when cancelled.
QString openFile(QWidget* parent, const QString& caption, const QString& filter);

// While one lives, each dialog returns the next queued path instead of showing
// itself; an empty entry, or an empty queue, answers as a cancelled dialog.
class ScriptedFiles
{
public:
    ScriptedFiles();
    ~ScriptedFiles();
    ScriptedFiles(const ScriptedFiles&) = delete;
    ScriptedFiles& operator=(const ScriptedFiles&) = delete;

    void queue(const QString& path) { paths.append(path); }
    // The dialogs asked for so far: their captions, in order.
    const QStringList& asked() const { return captions; }

private:
    friend QString openFile(QWidget*, const QString&, const QString&);
    QStringList paths;
    QStringList captions;
};

} // namespace FileDialogs
