#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

// The window's notices: modal boxes parented to the window, titled "Kestrune",
// with a single OK button. Refusals and failures use the warning kind, other
// notices the information kind. A question before an action asks for
// confirmation with two buttons: Return confirms, Escape cancels. Tests put a
// recorder in place so that no modal box blocks them.
namespace MessageBoxes {

enum class Kind { Warning, Information };

struct Shown
{
    Kind kind;
    QString text;
};

using Presenter = std::function<void(QWidget* parent, Kind kind, const QString& text)>;

// A question before an action, and the words of its two buttons.
struct Question
{
    QString text;
    QString confirm;
    QString cancel;
};
// True when the user confirmed.
using Asker = std::function<bool(QWidget* parent, const Question& question)>;

// A question with a third button beside the two: another way to confirm.
struct Choices
{
    Question question;
    QString alternative;
    bool alternativeDefault; // Return takes the alternative rather than the confirming button
};
enum class Choice { Cancel, Confirm, Alternative };
using Chooser = std::function<Choice(QWidget* parent, const Choices& choices)>;

void warning(QWidget* parent, const QString& text);
void information(QWidget* parent, const QString& text);
// Asks `question`; true only when the user confirmed.
bool confirm(QWidget* parent, const Question& question);
// Asks with three buttons; Escape cancels.
Choice choose(QWidget* parent, const Choices& choices);

// The box as it is shown: its text is plain text whatever it holds (it may carry
// a service's or a peer's words), and it takes the window's theme. Not yet shown;
// deleted on close.
QMessageBox* build(QWidget* parent, Kind kind, const QString& text);

// The question's box as it is shown: the confirming button is the default
// (Return), the other the escape button. Not yet shown; deleted on close.
QMessageBox* buildQuestion(QWidget* parent, const Question& question);
// The same with the alternative's button (objectName "questionAlternative") between them.
QMessageBox* buildChoices(QWidget* parent, const Choices& choices);

// Replaces the real boxes; an empty presenter or asker restores them.
void setPresenter(Presenter presenter);
void setAsker(Asker asker);
void setChooser(Chooser chooser);

// Records every box instead of showing it, for as long as it lives; a
// question is answered with `answer` (confirmed unless set otherwise); a
// question with choices is recorded among the questions too, and answered
// with `choice` (the plain confirmation, or a cancel, after `answer`, unless set).
class Recorder
{
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    const QList<Shown>& shown() const { return boxes_; }
    const QList<Question>& asked() const { return questions_; }
    // The alternatives offered, in the order asked (the default one's marked by a trailing "*").
    const QStringList& alternatives() const { return alternatives_; }
    void setAnswer(bool confirmed) { answer_ = confirmed; }
    void setChoice(Choice choice) { choice_ = choice; }
    void clear()
    {
        boxes_.clear();
        questions_.clear();
        alternatives_.clear();
    }

private:
    QList<Shown> boxes_;
    QList<Question> questions_;
    QStringList alternatives_;
    bool answer_ = true;
    std::optional<Choice> choice_;
};

} // namespace MessageBoxes
