#include "Lodra/dictation/range_calendar.h"

#include <QLocale>

namespace lodra::calendar {

QList<std::optional<QDate>> gridCells(int year, int month, Qt::DayOfWeek firstWeekday)
{
    const QDate first(year, month, 1);
    if (!first.isValid())
        return {};
    const int blanks = (first.dayOfWeek() - static_cast<int>(firstWeekday) + 7) % 7;
    QList<std::optional<QDate>> cells(blanks, std::nullopt);
    for (int i = 0; i < first.daysInMonth(); ++i)
        cells.append(first.addDays(i));
    return cells;
}

QStringList weekdaySymbols(UILanguage language, Qt::DayOfWeek firstWeekday)
{
    const QLocale locale(language == UILanguage::en ? QStringLiteral("en_US") : QStringLiteral("zh_CN"));
    QStringList symbols;
    for (int i = 0; i < 7; ++i) {
        const int day = (static_cast<int>(firstWeekday) - 1 + i) % 7 + 1;
        symbols.append(locale.standaloneDayName(day, QLocale::NarrowFormat));
    }
    return symbols;
}

QString monthTitle(QDate month, UILanguage language)
{
    if (language == UILanguage::en)
        return QLocale(QStringLiteral("en_US")).toString(month, QStringLiteral("MMMM yyyy"));
    return QStringLiteral("%1年%2月").arg(month.year()).arg(month.month());
}

QDateTime dayStart(QDate day, const QTimeZone& zone)
{
    return day.startOfDay(zone);
}

QDate shiftMonth(QDate month, int months)
{
    const QDate first(month.year(), month.month(), 1);
    const QDate shifted = first.addMonths(months);
    return shifted.isValid() ? shifted : first;
}

} // namespace lodra::calendar

namespace lodra {

namespace {
UILanguage languageOf(const QString& raw)
{
    return raw == QLatin1String("en") ? UILanguage::en : UILanguage::zh;
}
} // namespace

QVariantList CalendarGrid::cells(const QDate& month) const
{
    QVariantList list;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    for (const auto& cell : calendar::gridCells(month.year(), month.month(), QLocale::system().firstDayOfWeek())) {
        if (!cell) {
            list.append(QVariant());
            continue;
        }
        list.append(QVariantMap{{QStringLiteral("date"), calendar::dayStart(*cell, zone)}, {QStringLiteral("day"), cell->day()}});
    }
    return list;
}

QStringList CalendarGrid::weekdaySymbols(const QString& language) const
{
    return calendar::weekdaySymbols(languageOf(language), QLocale::system().firstDayOfWeek());
}

QString CalendarGrid::monthTitle(const QDate& month, const QString& language) const
{
    return calendar::monthTitle(month, languageOf(language));
}

QDate CalendarGrid::shiftMonth(const QDate& month, int months) const
{
    return calendar::shiftMonth(month, months);
}

bool CalendarGrid::sameDay(const QDateTime& a, const QDateTime& b) const
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return a.isValid() && b.isValid() && a.toTimeZone(zone).date() == b.toTimeZone(zone).date();
}

bool CalendarGrid::dayInRange(const QDateTime& dayStart, const QDateTime& start, const QDateTime& end) const
{
    const QDateTime noon = dayStart.addSecs(12 * 3600);
    return start.isValid() && end.isValid() && noon >= start && noon <= end;
}

bool CalendarGrid::dayIn(const QDateTime& dayStart, const QVariantList& days) const
{
    const QDate day = dayStart.toTimeZone(QTimeZone::systemTimeZone()).date();
    for (const QVariant& d : days) {
        if (d.toDate() == day)
            return true;
    }
    return false;
}

} // namespace lodra
