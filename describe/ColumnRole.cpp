#include "describe/ColumnRole.h"

#include "describe/PreviewTable.h"

QString columnRoleText(ColumnRole role) {
    switch (role) {
    case ColumnRole::None:
        break;
    case ColumnRole::Attachments:
        return QStringLiteral("attachment files");
    case ColumnRole::Cc:
        return QStringLiteral("Cc");
    case ColumnRole::Bcc:
        return QStringLiteral("Bcc");
    case ColumnRole::ReplyTo:
        return QStringLiteral("Reply-To");
    }
    return QString();
}

RoleColumns RoleColumns::of(const PreviewTable& table) {
    return {table.roleColumn(ColumnRole::Attachments), table.roleColumn(ColumnRole::Cc),
            table.roleColumn(ColumnRole::Bcc), table.roleColumn(ColumnRole::ReplyTo)};
}
