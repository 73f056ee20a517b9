/*
 * Shows the application's modal notices, yes/no questions and three-way choices, or hands them to
 * a replacement function. The notice, confirm() and choose() paths first look for their
 * replacement and build a real box only when none is set. The build functions give boxes and
 * buttons fixed object names and button roles, and the answers are read back from those roles. A
 * Recorder installs all three replacements for its lifetime, keeping what would have been shown
 * and returning preset answers.
 */
#include "ui/shell/messageboxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace MessageBoxes {

namespace {
// Returned by reference, so setPresenter() writes the same object that show() tests; an empty one
// means a real box.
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

Chooser& chooserOverride()
{
    static Chooser chooser;
    return chooser;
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
    // The constructor got an empty text so that the format is fixed first: a path or message
    // containing "<b>" then appears literally.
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
    // Escape presses Cancel, whose RejectRole confirm() reads as false and choose() as
    // Choice::Cancel.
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
    // The role is asked of the clicked button because exec() returns an opaque value for custom
    // buttons. Capturing the local by reference works since exec() blocks until the box is done.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, &confirmed](QAbstractButton* button) {
        confirmed = box->buttonRole(button) == QMessageBox::AcceptRole;
    });
    box->exec();
    return confirmed;
}

QMessageBox* buildChoices(QWidget* parent, const Choices& choices)
{
    QMessageBox* box = buildQuestion(parent, choices.question);
    // Found by the name buildQuestion() sets; the two must change together.
    auto* confirmButton = box->findChild<QPushButton*>(QStringLiteral("questionConfirm"));
    // choose() recognises this button by its DestructiveRole alone.
    QPushButton* alternative = box->addButton(choices.alternative, QMessageBox::DestructiveRole);
    alternative->setObjectName(QStringLiteral("questionAlternative"));
    // Longer than the other two: the row would squeeze it to a part of its words.
    alternative->ensurePolished();
    alternative->setMinimumWidth(alternative->sizeHint().width());
    if (choices.alternativeDefault)
        box->setDefaultButton(alternative);
    else
        box->setDefaultButton(confirmButton);
    return box;
}

Choice choose(QWidget* parent, const Choices& choices)
{
    if (chooserOverride())
        return chooserOverride()(parent, choices);
    QMessageBox* box = buildChoices(parent, choices);
    // Stands if the box goes away without a button click.
    Choice choice = Choice::Cancel;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, &choice](QAbstractButton* button) {
        switch (box->buttonRole(button)) {
        case QMessageBox::AcceptRole:
            choice = Choice::Confirm;
            break;
        case QMessageBox::DestructiveRole:
            choice = Choice::Alternative;
            break;
        default:
            choice = Choice::Cancel;
        }
    });
    box->exec();
    return choice;
}

void warning(QWidget* parent, const QString& text) { show(parent, Kind::Warning, text); }

void information(QWidget* parent, const QString& text) { show(parent, Kind::Information, text); }

void setPresenter(Presenter presenter) { presenterOverride() = std::move(presenter); }

void setAsker(Asker asker) { askerOverride() = std::move(asker); }

void setChooser(Chooser chooser) { chooserOverride() = std::move(chooser); }

Recorder::Recorder()
{
    // The three lambdas hold this, so the Recorder must outlive their use.
    setPresenter([this](QWidget*, Kind kind, const QString& text) { boxes_.append(Shown{kind, text}); });
    setAsker([this](QWidget*, const Question& question) {
        questions_.append(question);
        return answer_;
    });
    setChooser([this](QWidget*, const Choices& choices) {
        questions_.append(choices.question);
        // A trailing asterisk marks a default alternative: "Delete" is kept as "Delete*".
        alternatives_.append(choices.alternative + (choices.alternativeDefault ? QStringLiteral("*") : QString()));
        // A set choice_ wins; otherwise answer_ decides, and can never yield Alternative.
        return choice_.value_or(answer_ ? Choice::Confirm : Choice::Cancel);
    });
}

Recorder::~Recorder()
{
    // Resets to real boxes, not to replacements installed earlier.
    setPresenter(Presenter());
    setAsker(Asker());
    setChooser(Chooser());
}

} // namespace MessageBoxes
