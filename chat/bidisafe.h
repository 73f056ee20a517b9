#pragma once

#include <QString>

// Text from outside (other people's names, messages and previews, device and
// server names, the service's own words) is shown so that it cannot reorder
// what it is shown with.
//
// The explicit direction controls (the embeddings and overrides U+202A..U+202E
// and the isolates U+2066..U+2069) are replaced by a visible mark, each one.
// Wrapping the text in an isolate of its own would keep it from reordering
// the words around it, but not the text itself: "file" RLO "gnp.exe" would
// still read "fileexe.png" inside its isolate, and a right-to-left isolate
// written by the sender reverses the runs of a Latin name just as well.
// Dropping the controls keeps the order the text was written in but hides
// that someone put them there. The mark keeps the written order and shows
// the reader where a control was. Implicit directions (Hebrew or Arabic
// letters, the marks U+200E, U+200F and U+061C, which cannot override a
// strong letter) are left as they are: right-to-left text still reads right.
namespace BidiSafe {

// What each control is shown as: the replacement character.
inline constexpr char16_t kShownControl = u'\uFFFD';

// Whether `c` is one of the explicit direction controls replaced.
bool isDirectionControl(QChar c);

// `text` with every explicit direction control replaced by kShownControl; a
// text without one is returned unchanged (shared, not copied).
QString shown(const QString& text);

} // namespace BidiSafe
