#pragma once

#include <QtGlobal>

// What one mail may carry in attachments. A cell that names more files, or
// files that add up to more, makes no mail: providers refuse mail far
// smaller, and the mailbox would grow by the whole of it for every row.
namespace AttachmentLimits {

// Files named in one cell of the attachment column.
inline constexpr int kMaxFilesPerMail = 100;
// The sum of the files' sizes, before encoding.
inline constexpr qint64 kMaxBytesPerMail = qint64(50) * 1024 * 1024;

} // namespace AttachmentLimits
