#include "ui/shell/plaintext.h"

#include <QTextDocument>

namespace PlainText {

QString toolTip(const QString& text)
{
    constexpr QChar kEllipsis(0x2026);
    QString shown = text.size() > kToolTipMaxChars ? text.left(kToolTipMaxChars - 1) + kEllipsis : text;
    // Do not cut a surrogate pair in half.
    if (shown.size() >= 2 && shown.at(shown.size() - 2).isHighSurrogate() && shown.endsWith(kEllipsis))
        shown.remove(shown.size() - 2, 1);
    // The tooltip decides by the same test whether to read its text as rich text.
    return Qt::mightBeRichText(shown) ? Qt::convertFromPlainText(shown, Qt::WhiteSpaceNormal) : shown;
}

} // namespace PlainText
