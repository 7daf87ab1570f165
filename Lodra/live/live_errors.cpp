#include "Lodra/live/live_errors.h"

#include "Nerova/engines/transcription_types.h"

namespace lodra {

QString liveErrorText(const std::exception_ptr& error, UILanguage language)
{
    const bool en = language == UILanguage::en;
    try {
        std::rethrow_exception(error);
    } catch (const nerova::TranscriptionError& e) {
        switch (e.kind()) {
        case nerova::TranscriptionError::Kind::backend:
            return QString::fromStdString(e.message());
        case nerova::TranscriptionError::Kind::notAuthorized:
            return en ? QStringLiteral("access to the recognizer was refused") : QStringLiteral("识别器拒绝访问");
        case nerova::TranscriptionError::Kind::unavailable:
            return en ? QStringLiteral("this recognizer is not available for the current language")
                      : QStringLiteral("当前语言无法使用此识别器");
        }
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return en ? QStringLiteral("unknown error") : QStringLiteral("未知错误");
}

} // namespace lodra
