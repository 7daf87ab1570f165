#pragma once
#include <QString>

namespace lodra {

// The product name shown as the window title, and its version.
inline constexpr auto productName = "Lodra";
QString appVersion();

} // namespace lodra
