#pragma once
// How the pieces of recognized text join into one: live segments copied
// together, a file's turn decoded in parts, a dictation's finals. Any thread.
#include <QString>
#include <QStringList>

namespace lodra {

// The texts in order as one text: each trimmed, empty ones left out, one
// space between two pieces unless a CJK character stands on either side of
// the seam. The text's own script decides, that is the language of the
// recognizer that produced it, never the interface language: System Speech's
// English keeps its spaces in the Chinese interface, and Chinese runs together
// in the English one.
[[nodiscard]] QString joinRecognizedTexts(const QStringList& texts);

} // namespace lodra
