// The settings rows and the page scaffold.
#include "ui/settings/settingsrows.h"

#include "ui/shell/widgetbuild.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using WidgetBuild::makeLabel;

namespace SettingsRows {

namespace {
constexpr int kRowMarginH = 16;
constexpr int kRowMarginV = 12;
constexpr int kInputRowSpacing = 6;
constexpr int kToggleRowSpacing = 12;
constexpr int kTextColumnSpacing = 2;
constexpr int kHeaderMarginTop = 20;
constexpr int kHeaderMarginBottom = 8;

// Clicks the button it watches on Return or Enter.
class ReturnClicks : public QObject
{
public:
    using QObject::QObject;

protected:
    // The cast below is unchecked, so this filter may be installed on a QPushButton only;
    // `clickOnReturn` guarantees that by its parameter type.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                static_cast<QPushButton*>(watched)->click();
                // Consumes the key. Passed on, it could click an auto-default button in a dialog a
                // second time, or reach a parent widget.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// A `minimumHeight` of 0 sets no minimum, leaving the height to the row's content, as the input
// row does.
QWidget* makeRow(int minimumHeight)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("settingsRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    if (minimumHeight > 0)
        row->setMinimumHeight(minimumHeight);
    return row;
}

// The label and, when there is one, the word-wrapping line under it.
QVBoxLayout* textColumn(QWidget* row, const QString& label, const char* labelName, const QString& subLabel)
{
    // Built without a parent: the labels belong to `row` at once, but the column gets an owner
    // only when the caller adds it to the row's layout.
    auto* column = new QVBoxLayout;
    column->setSpacing(kTextColumnSpacing);
    column->addWidget(makeLabel(label, labelName, row));
    if (!subLabel.isEmpty()) {
        QLabel* sub = makeLabel(subLabel, "settingsRowSubLabel", row);
        sub->setWordWrap(true);
        column->addWidget(sub);
    }
    return column;
}
} // namespace

// The filter is a child of the button it watches, so the two are deleted together and nobody has
// to remove it.
void clickOnReturn(QPushButton* button) { button->installEventFilter(new ReturnClicks(button)); }

QWidget* makeSectionHeader(const QString& text)
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("settingsSectionHeader"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, kHeaderMarginTop, 0, kHeaderMarginBottom);
    layout->addWidget(makeLabel(text, "settingsSectionTitle", header));
    auto* line = new QFrame(header);
    line->setObjectName(QStringLiteral("settingsSectionLine"));
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    return header;
}

QWidget* makeInputRow(const QString& label, const QString& placeholder, const QString& text)
{
    QWidget* row = makeRow(0);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(kRowMarginH, kRowMarginV, kRowMarginH, kRowMarginV);
    layout->setSpacing(kInputRowSpacing);
    QLabel* caption = makeLabel(label, "settingsInputLabel", row);
    layout->addWidget(caption);
    auto* edit = new QLineEdit(row);
    edit->setObjectName(QStringLiteral("settingsInput"));
    edit->setPlaceholderText(placeholder);
    edit->setText(text);
    edit->setAccessibleName(label);
    caption->setBuddy(edit);
    layout->addWidget(edit);
    return row;
}

QWidget* makeButtonRow(const QString& label, const QString& buttonText, ButtonStyle style, std::function<void()> action,
                       const QString& subLabel)
{
    QWidget* row = makeRow(kButtonRowMinHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowMarginH, kRowMarginV, kRowMarginH, kRowMarginV);
    // Stretch 1 gives the text all the spare width, which keeps the button at the right edge.
    layout->addLayout(textColumn(row, label, "settingsRowLabel", subLabel), 1);
    auto* button = new QPushButton(buttonText, row);
    button->setObjectName(QStringLiteral("settingsRowButton"));
    // Set before the row is first shown, because a style sheet selector on a property is evaluated
    // when the widget is polished; a later change would need a new polish to be seen.
    button->setProperty("danger", style == ButtonStyle::Danger);
    button->setFixedHeight(kRowButtonHeight);
    button->setMinimumWidth(kRowButtonMinWidth);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(label);
    if (!subLabel.isEmpty())
        button->setAccessibleDescription(subLabel);
    clickOnReturn(button);
    // `row` is the context object, so the connection ends with the row. Whatever `action` captures
    // by reference must live at least as long as that.
    if (action)
        QObject::connect(button, &QPushButton::clicked, row, std::move(action));
    else
        button->setEnabled(false);
    layout->addWidget(button);
    return row;
}

// Unlike a button row without an action, a row with an empty `changed` keeps its switch enabled; a
// caller that wants it disabled must do so itself.
QWidget* makeToggleRow(const QString& label, const QString& subLabel, bool initial, std::function<void(bool)> changed)
{
    QWidget* row = makeRow(kToggleRowMinHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowMarginH, kRowMarginV, kRowMarginH, kRowMarginV);
    layout->setSpacing(kToggleRowSpacing);
    layout->addLayout(textColumn(row, label, "settingsToggleLabel", subLabel), 1);
    // A plain pill whose colour (from the sheets, by its checked state) shows the state.
    auto* toggle = new QPushButton(row);
    toggle->setObjectName(QStringLiteral("settingsToggle"));
    toggle->setCheckable(true);
    // Done before `changed` is connected, so building a row that starts on reports no change.
    toggle->setChecked(initial);
    // Stays at the starting value when the switch is flipped later, so a reset can still read it.
    toggle->setProperty(kInitialStateProperty, initial);
    toggle->setFixedSize(kToggleWidth, kToggleHeight);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setAccessibleName(label);
    if (!subLabel.isEmpty())
        toggle->setAccessibleDescription(subLabel);
    clickOnReturn(toggle);
    // `toggled` also fires when code calls `setChecked`, but only if the state differs: on a
    // switch that is on, `setChecked(false)` calls `changed(false)` once, and repeating it calls
    // nothing.
    if (changed)
        QObject::connect(toggle, &QPushButton::toggled, row, std::move(changed));
    // At the minimum height of 56 the two margins of 12 leave 32, so the 24 high switch has 4
    // above and 4 below it.
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

} // namespace SettingsRows

SettingsPage::SettingsPage(const QString& title, int spacing, QWidget* parent) : QScrollArea(parent)
{
    // Lets the body follow the width and height of the viewport; the closing stretch then takes up
    // the height left over.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A page narrower than its content (the window at its least width) scrolls
    // sideways too: the sheet gives these pages a horizontal bar.
    setProperty("settingsPage", true);
    // Reached with Tab to scroll the page with the keys: read as its title.
    setAccessibleName(title);
    auto* body = new QWidget;
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(kMarginLeft, kMarginTop, kMarginRight, kMarginBottom);
    content_->setSpacing(spacing);
    if (!title.isEmpty()) {
        content_->addWidget(makeLabel(title, "settingsPageTitle", body));
        // Comes on top of the column's own spacing: with the default of 8, the title and the first
        // widget are 16 apart.
        content_->addSpacing(kSpacing);
    }
    // Must remain the last item, since `addWidget` and `addSpacing` find their place by counting
    // back from it.
    content_->addStretch();
    // Called once the body has its layout, as QScrollArea requires; the scroll area then owns the
    // body.
    setWidget(body);
}

// The index is that of the stretch, which moves down one. On a new page with a title the items are
// title, space and stretch, so the count is 3 and the widget goes in at 2. The body becomes its
// parent and so owns it.
void SettingsPage::addWidget(QWidget* widget) { content_->insertWidget(content_->count() - 1, widget); }

void SettingsPage::addSpacing(int size) { content_->insertSpacing(content_->count() - 1, size); }

void SettingsPage::addSection(const QString& header, const QList<QWidget*>& rows)
{
    addWidget(SettingsRows::makeSectionHeader(header));
    for (int i = 0; i < rows.size(); ++i) {
        // The gap goes between rows only: three rows get two gaps, and an empty list leaves just
        // the header.
        if (i > 0)
            addSpacing(kRowGap);
        addWidget(rows[i]);
    }
}
