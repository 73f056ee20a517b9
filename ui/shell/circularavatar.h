#pragma once

#include <QPixmap>

namespace CircularAvatar {

// `source` stretched to size × size (not cropped) inside a circle, transparent outside.
QPixmap render(const QPixmap& source, int size);

} // namespace CircularAvatar
