#include "Lodra/records/record_texts.h"

#include "Lodra/core/l10n.h"

namespace lodra {

RecordTexts recordTextsOf(const L10n& t, UILanguage language)
{
    RecordTexts texts;
    texts.language = language == UILanguage::zh ? RecordTexts::Language::zh : RecordTexts::Language::en;
    texts.today = t.today;
    texts.yesterday = t.yesterday;
    texts.durationLabel = [&t](std::int64_t s) { return t.durationLabel(s); };
    texts.charsCount = [&t](std::int64_t n) { return t.charsCount(n); };
    texts.spName = [&t](std::int64_t n) { return t.spName(n); };
    return texts;
}

} // namespace lodra
