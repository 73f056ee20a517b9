#pragma once

#include <QScrollArea>
#include <QString>

#include <functional>

class QPushButton;
class QVBoxLayout;
class QWidget;

// The rows every settings page is made of. Each builder returns a new widget
// without parent, for the caller to add to a page. Colours come from the
// theme sheets by object name (and the `danger` property of a row button).
namespace SettingsRows {

inline constexpr int kButtonRowMinHeight = 52;
inline constexpr int kToggleRowMinHeight = 56;
inline constexpr int kRowButtonHeight = 32;
inline constexpr int kRowButtonMinWidth = 120;
inline constexpr int kToggleWidth = 44;
inline constexpr int kToggleHeight = 24;

// The state a toggle switch was built with, kept on it for a reset.
inline constexpr const char* kInitialStateProperty = "initialState";

enum class ButtonStyle { Default, Danger };

// The header of a section: its (upper-case) title over a thin line.
QWidget* makeSectionHeader(const QString& text);

// A label over a line edit with `placeholder` and `text`.
QWidget* makeInputRow(const QString& label, const QString& placeholder, const QString& text);

// A label (with an optional line under it) and a button at the right. The
// button runs `action`; a row without an action has its button disabled, so
// that it claims no work it does not do.
QWidget* makeButtonRow(const QString& label, const QString& buttonText, ButtonStyle style, std::function<void()> action,
                       const QString& subLabel = QString());

// A label, an optional sub-label under it, and a 44 × 24 switch at the right.
// `changed` (may be empty) gets each new state.
QWidget* makeToggleRow(const QString& label, const QString& subLabel, bool initial, std::function<void(bool)> changed);

// Space already clicks a push button; this makes Return and Enter click it too.
void clickOnReturn(QPushButton* button);

} // namespace SettingsRows

// The scaffold every settings page shares: a scroll area holding a column with
// the page title, the sections, and a stretch at the end.
class SettingsPage : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int kMarginLeft = 32;
    static constexpr int kMarginTop = 24;
    static constexpr int kMarginRight = 32;
    static constexpr int kMarginBottom = 32;
    static constexpr int kSpacing = 8;
    static constexpr int kRowGap = 4;

    // An empty title leaves the title out.
    explicit SettingsPage(const QString& title, int spacing = kSpacing, QWidget* parent = nullptr);

    // Adds `widget` (a card, a row) before the closing stretch.
    void addWidget(QWidget* widget);
    void addSpacing(int size);
    // A section header and its rows, 4 px apart.
    void addSection(const QString& header, const QList<QWidget*>& rows);

private:
    QVBoxLayout* content_ = nullptr;
};
