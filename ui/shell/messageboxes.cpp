#include "shell/messageboxes.h"

#include <QMessageBox>

namespace MessageBoxes {

namespace {
Presenter& presenterOverride()
{
    static Presenter presenter;
    return presenter;
}

void show(QWidget* parent, Kind kind, const QString& text)
{
    if (presenterOverride()) {
        presenterOverride()(parent, kind, text);
        return;
    }
    const QString title = QStringLiteral("Kestrune");
    if (kind == Kind::Warning)
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    else
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
}
} // namespace

void warning(QWidget* parent, const QString& text) { show(parent, Kind::Warning, text); }

void information(QWidget* parent, const QString& text) { show(parent, Kind::Information, text); }

void setPresenter(Presenter presenter) { presenterOverride() = std::move(presenter); }

Recorder::Recorder()
{
    setPresenter([this](QWidget*, Kind kind, const QString& text) { boxes.append(Shown{kind, text}); });
}

Recorder::~Recorder() { setPresenter(Presenter()); }

} // namespace MessageBoxes
