#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The style sheets of the two themes: one template whose colours are tokens
// (an at sign before a role name) and a palette giving each role a dark and a
// light value. The accent and its deeper shade are the roles `accent` and
// `accentDeep`; a chosen accent colour sets both.
namespace Theme {

// The roles a chosen accent colour sets.
inline constexpr const char* kAccentRole = "accent";
inline constexpr const char* kAccentDeepRole = "accentDeep";
// A palette value that leaves the declarations using the role out of that theme.
inline constexpr const char* kLeftOut = "-";

struct RoleValues
{
    QString dark;
    QString light;
};

// Role name -> values, from the palette's text: one role a line, "name dark
// light"; blank lines and lines starting with '#' are skipped. A malformed line
// is reported in `errors` (line number and text) and skipped.
using Palette = QHash<QString, RoleValues>;
Palette parsePalette(const QString& text, QStringList* errors = nullptr);

// The role names the template's tokens name, each once, in order of first use.
QStringList tokensUsed(const QString& templateSheet);

// The template with each token replaced by its role's value in the theme; a
// value naming another role (an at sign and a name) takes that role's value.
// A non-empty `accent` sets the accent roles. Lines using a left-out role
// are dropped; unknown tokens stay as written.
QString expand(const QString& templateSheet, const Palette& palette, bool dark, const QString& accent = QString());

// The template and the palette as built into the application.
QString templateSheet();
const Palette& builtInPalette();

// The built-in sheet of the dark or light theme. An empty `accent`, or the
// palette's own accent (written exactly so), keeps the palette's two blues.
QString styleSheet(bool dark, const QString& accent = QString());

} // namespace Theme
