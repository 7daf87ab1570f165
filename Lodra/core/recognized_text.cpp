#include "Lodra/core/recognized_text.h"

#include "Nerova/engines/transcription_engine.h"

namespace lodra {

QString joinRecognizedTexts(const QStringList& texts)
{
    // The engines' own rule, so text reads the same however it was joined.
    std::string joined;
    for (const QString& text : texts)
        nerova::joinTranscript(joined, text.trimmed().toStdString());
    return QString::fromStdString(joined);
}

} // namespace lodra
