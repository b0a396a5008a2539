#pragma once

#include <QString>

// The one extra job a column may have besides giving its placeholder's value
// (and besides the e-mail mark): where its cells go in each mail.
enum class ColumnRole {
    None,
    Attachments, // the files attached to the row's mail
    Cc,
    Bcc,
    ReplyTo,
};

// Every role in the order the column dialog offers them.
inline constexpr ColumnRole kColumnRoles[] = {ColumnRole::None, ColumnRole::Attachments,
                                              ColumnRole::Cc, ColumnRole::Bcc, ColumnRole::ReplyTo};

// The role as the user reads it ("attachment files", "Cc", ...); empty for None.
QString columnRoleText(ColumnRole role);

struct PreviewTable;

// The column of each role, from 1; 0 where no column has the role.
struct RoleColumns {
    int attachments = 0;
    int cc = 0;
    int bcc = 0;
    int replyTo = 0;

    static RoleColumns of(const PreviewTable& table);
    bool any() const { return attachments || cc || bcc || replyTo; }
};
