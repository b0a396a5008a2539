#include "letter/DraftList.h"

#include <QStringList>

std::optional<QString> DraftList::EntryIdAt(const QString& tag, int index) {
    if (index < 0)
        return std::nullopt;
    const QStringList pieces = tag.split(QLatin1Char(';'));
    if (index >= pieces.size())
        return std::nullopt;
    return pieces.at(index);
}

std::optional<QString> DraftList::SelectedEntryId() const {
    const QString tag = Tag();
    if (tag.isEmpty())
        return std::nullopt;
    return EntryIdAt(tag, ListIndex());
}
