#pragma once
// The few fields of the interface text table that the record labels, the
// summary line and the exports read, handed in by the caller so that these
// functions need neither the store nor the table itself. The store fills one
// from its current table and language.
#include <QString>

#include <cstdint>
#include <functional>

namespace lodra {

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

} // namespace lodra
