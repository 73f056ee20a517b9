#pragma once

#include <QString>

// The two built-in style sheets and the accent colour rule.
namespace Theme {

// The sheet blues an accent colour replaces.
inline constexpr const char* kAccentBlue = "#3b8beb";
inline constexpr const char* kAccentDeepBlue = "#2563eb";

// The dark or the light sheet, as built into the application.
QString styleSheet(bool dark);

// `sheet` with both blues replaced by `accent`, unless `accent` is exactly the
// default blue (case-sensitive), in which case `sheet` comes back unchanged.
QString withAccent(const QString& sheet, const QString& accent);

} // namespace Theme
