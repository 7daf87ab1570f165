#include "Lodra/core/l10n_table.h"

#include "Lodra/core/app_module.h"

namespace lodra {

L10nTable::L10nTable(const L10n& table, QObject* parent)
    : QQmlPropertyMap(this, parent)
    , table_(table)
{
    // One insert of all texts: the map builds its meta-object once, where one
    // insert per text would rebuild it for every text (tens of ms at start).
    QVariantHash texts;
    texts.reserve(L10n::fieldCount);
    table_.forEachText([&texts](const char* name, const QString& text) { texts.insert(QString::fromLatin1(name), text); });
    insert(texts);
    freeze();
}

QString L10nTable::srcUnavailableHint(const QStringList& fault) const
{
    return table_.srcUnavailableHint(moduleFaultOf(fault));
}

QString L10nTable::playUnavailable(const QStringList& fault) const
{
    return table_.playUnavailable(moduleFaultOf(fault));
}

QVariant L10nTable::updateValue(const QString& key, const QVariant&)
{
    return value(key);
}

} // namespace lodra
