#pragma once

#include <QList>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

// The window's notices: modal boxes parented to the window, titled "Kestrune",
// with a single OK button. Refusals and failures use the warning kind, other
// notices the information kind. Tests put a recorder in place so that no modal
// box blocks them.
namespace MessageBoxes {

enum class Kind { Warning, Information };

struct Shown
{
    Kind kind;
    QString text;
};

using Presenter = std::function<void(QWidget* parent, Kind kind, const QString& text)>;

void warning(QWidget* parent, const QString& text);
void information(QWidget* parent, const QString& text);

// The box as it is shown: its text is plain text whatever it holds (it may carry
// a service's or a peer's words), and it takes the window's theme. Not yet shown;
// deleted on close.
QMessageBox* build(QWidget* parent, Kind kind, const QString& text);

// Replaces the real boxes; an empty presenter restores them.
void setPresenter(Presenter presenter);

// Records every box instead of showing it, for as long as it lives.
class Recorder
{
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    const QList<Shown>& shown() const { return boxes; }
    void clear() { boxes.clear(); }

private:
    QList<Shown> boxes;
};

} // namespace MessageBoxes
