#pragma once
// The few fields of the interface text table that the record labels, the
// summary line and the exports read, handed in by the caller so that these
// functions need neither the store nor the table itself; recordTextsOf fills
// one from a table and its language.
#include "Lodra/core/ui_language.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace lodra {

struct L10n;

struct RecordTexts {
    enum class Language { zh, en };
    Language language = Language::zh;

    QString today;
    QString yesterday;
    std::function<QString(std::int64_t)> durationLabel; // whole seconds -> short text
    std::function<QString(std::int64_t)> charsCount; // character count -> text
    std::function<QString(std::int64_t)> spName; // speaker number -> label

    [[nodiscard]] bool english() const { return language == Language::en; }
};

// The fields above out of `strings` (which outlives the result: the tables
// are made once).
RecordTexts recordTextsOf(const L10n& strings, UILanguage language);

} // namespace lodra
