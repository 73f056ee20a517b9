#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// The window's file-open dialogs: the platform's dialog, parented to the
// window. Tests put a script in place that answers the next dialogs instead, so
// that no modal dialog blocks them.
namespace FileDialogs {

// The chosen file, or an empty text when the user cancelled.
QString openFile(QWidget* parent, const QString& caption, const QString& filter);

// The dialog openFile shows, not yet shown: one existing file, named
// "fileDialog" so that the theme's sheet colours it (where the platform has no
// dialog of its own, it is made of Qt's widgets and takes the window's sheet).
QFileDialog* build(QWidget* parent, const QString& caption, const QString& filter);

struct Asked
{
    QString caption;
    QString filter;
};

// For as long as it lives, answers every dialog with the next of its answers
// (an empty answer, or none left, is Cancel) and records what was asked.
class Script
{
public:
    explicit Script(QStringList answers = {});
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    void answer(const QString& path) { answers_.append(path); }
    const QList<Asked>& asked() const { return dialogs_; }

private:
    QStringList answers_;
    QList<Asked> dialogs_;
};

} // namespace FileDialogs
