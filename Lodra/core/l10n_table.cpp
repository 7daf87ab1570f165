#include "Lodra/core/l10n_table.h"

namespace lodra {

L10nTable::L10nTable(const L10n& table, QObject* parent)
    : QQmlPropertyMap(this, parent)
    , table_(table)
{
    table_.forEachText([this](const char* name, const QString& text) { insert(QString::fromLatin1(name), text); });
    freeze();
}

QVariant L10nTable::updateValue(const QString& key, const QVariant&)
{
    return value(key);
}

} // namespace lodra
