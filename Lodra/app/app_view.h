#pragma once
// The screen shown in the main window's content area. `detail` shows the
// store's selected record.
#include <QHashFunctions>

namespace lodra {

enum class AppView { live, files, dictation, settings, detail, history };

inline size_t qHash(AppView view, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(view), seed);
}

} // namespace lodra
