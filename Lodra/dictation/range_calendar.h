#pragma once
// The month grid of the dictation history's date-range calendar, as plain
// functions so tests can check it for chosen months, zones and first weekdays.
#include "Lodra/core/ui_language.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimeZone>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lodra::calendar {

// Blank cells before the first of the month, then one date per day.
QList<std::optional<QDate>> gridCells(int year, int month, Qt::DayOfWeek firstWeekday);

// One-letter weekday names in the interface language, starting at
// `firstWeekday`.
QStringList weekdaySymbols(UILanguage language, Qt::DayOfWeek firstWeekday);

// "March 2026" / "2026年3月".
QString monthTitle(QDate month, UILanguage language);

// The first instant of `day` in `zone` (midnight, or the first moment after a
// clock change that skipped it).
QDateTime dayStart(QDate day, const QTimeZone& zone);

// The first day of the month `months` months after the month of `month`.
QDate shiftMonth(QDate month, int months);

} // namespace lodra::calendar

namespace lodra {

// QML face of the calendar arithmetic (CalendarGrid singleton), in the
// system's time zone and with the first weekday of the system's locale.
class CalendarGrid : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Blank cells are null; day cells are {date: first instant, day: number}.
    Q_INVOKABLE [[nodiscard]] QVariantList cells(const QDate& month) const;
    Q_INVOKABLE [[nodiscard]] QStringList weekdaySymbols(const QString& language) const;
    Q_INVOKABLE [[nodiscard]] QString monthTitle(const QDate& month, const QString& language) const;
    Q_INVOKABLE [[nodiscard]] QDate shiftMonth(const QDate& month, int months) const;
    Q_INVOKABLE [[nodiscard]] bool sameDay(const QDateTime& a, const QDateTime& b) const;
    // True when noon of the day lies inside [start, end].
    Q_INVOKABLE [[nodiscard]] bool dayInRange(const QDateTime& dayStart, const QDateTime& start, const QDateTime& end) const;
    Q_INVOKABLE [[nodiscard]] bool dayIn(const QDateTime& dayStart, const QVariantList& days) const;
};

} // namespace lodra
