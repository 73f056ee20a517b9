/*
 * Puts up the modal notices and questions of the window, or hands them to a replacement. Notices
 * pass one gate that tries the presenter first and builds a real box only when none is set;
 * questions do the same with the asker. Both replacements sit in function-local statics shared by
 * the whole process, so setting one redirects every later notice or question, whichever window it
 * comes from.
 */
#include "ui/shell/messageboxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace MessageBoxes {

namespace {
Presenter& presenterOverride()
{
    static Presenter presenter;
    return presenter;
}

Asker& askerOverride()
{
    static Asker asker;
    return asker;
}

void show(QWidget* parent, Kind kind, const QString& text)
{
    if (presenterOverride()) {
        presenterOverride()(parent, kind, text);
        return;
    }
    // exec() blocks in its own event loop and, with WA_DeleteOnClose set, deletes the box before
    // returning, so the pointer is not kept.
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

QMessageBox* buildQuestion(QWidget* parent, const Question& question)
{
    auto* box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Kestrune"), QString(), QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(question.text);
    box->setObjectName(QStringLiteral("questionBox"));
    QPushButton* yes = box->addButton(question.confirm, QMessageBox::AcceptRole);
    QPushButton* no = box->addButton(question.cancel, QMessageBox::RejectRole);
    yes->setObjectName(QStringLiteral("questionConfirm"));
    no->setObjectName(QStringLiteral("questionCancel"));
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    return box;
}

bool confirm(QWidget* parent, const Question& question)
{
    if (askerOverride())
        return askerOverride()(parent, question);
    QMessageBox* box = buildQuestion(parent, question);
    // The box deletes itself on close: the answer is read before that.
    bool confirmed = false;
    // The reference to the local holds because exec() keeps this frame alive until the box is
    // closed. Escape clicks the reject button, which leaves the answer false.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, &confirmed](QAbstractButton* button) {
        confirmed = box->buttonRole(button) == QMessageBox::AcceptRole;
    });
    box->exec();
    return confirmed;
}

void warning(QWidget* parent, const QString& text) { show(parent, Kind::Warning, text); }

void information(QWidget* parent, const QString& text) { show(parent, Kind::Information, text); }

void setPresenter(Presenter presenter) { presenterOverride() = std::move(presenter); }

void setAsker(Asker asker) { askerOverride() = std::move(asker); }

Recorder::Recorder()
{
    setPresenter([this](QWidget*, Kind kind, const QString& text) { boxes_.append(Shown{kind, text}); });
    setAsker([this](QWidget*, const Question& question) {
        questions_.append(question);
        return answer_;
    });
}

// Puts the real boxes back, not an earlier replacement, so recorders do not nest.
Recorder::~Recorder()
{
    setPresenter(Presenter());
    setAsker(Asker());
}

} // namespace MessageBoxes
