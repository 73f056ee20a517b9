#pragma once

#include <QString>

// Texts from outside (other people's names and messages, the service's error
// texts) are never laid out as rich text: a message of a few thousand nested
// tables would otherwise exhaust the stack of the text layout.
namespace PlainText {

// Longer texts are cut for a tooltip; the full text is in the view it belongs to.
inline constexpr int kToolTipMaxChars = 500;

// A tooltip that shows `text` literally, cut to kToolTipMaxChars with an ellipsis.
// Text the toolkit would take for rich text is escaped; other text stays as it is.
QString toolTip(const QString& text);

} // namespace PlainText
