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
    build(parent, kind, text)->exec();
}
} // namespace

QMessageBox* build(QWidget* parent, Kind kind, const QString& text)
{
    auto* box = new QMessageBox(kind == Kind::Warning ? QMessageBox::Warning : QMessageBox::Information,
                                QStringLiteral("Kestrune"), QString(), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setObjectName(QStringLiteral("noticeBox"));
    return box;
}

void warning(QWidget* parent, const QString& text) { show(parent, Kind::Warning, text); }

void information(QWidget* parent, const QString& text) { show(parent, Kind::Information, text); }

void setPresenter(Presenter presenter) { presenterOverride() = std::move(presenter); }

Recorder::Recorder()
{
    setPresenter([this](QWidget*, Kind kind, const QString& text) { boxes.append(Shown{kind, text}); });
}

Recorder::~Recorder() { setPresenter(Presenter()); }

} // namespace MessageBoxes
