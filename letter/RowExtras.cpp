#include "letter/RowExtras.h"

#include "address/RecipientRule.h"
#include "describe/isValidEMail.h"
#include "letter/AttachmentLimits.h"

#include <QDir>
#include <QFileInfo>

namespace RowExtras {

namespace {

Problem fileProblem(const QString& text) {
    return {Problem::Kind::Attachment, text};
}

// Whether path is the folder root or lies inside it (both absolute and clean).
bool inside(const QString& path, const QString& root) {
    if (root.isEmpty())
        return false;
    return path == root ||
           path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

QStringList splitEntries(const QString& cell) {
    QStringList entries;
    for (const QString& piece : cell.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString entry = piece.trimmed();
        if (!entry.isEmpty())
            entries << entry;
    }
    return entries;
}

Files checkFiles(const QString& cell, const QString& folder) {
    Files files;
    const QStringList names = splitEntries(cell);
    // Counted before any file is looked at: a cell of thousands of names
    // costs no more than the cell itself.
    if (names.size() > AttachmentLimits::kMaxFilesPerMail) {
        files.problems << fileProblem(
            QStringLiteral("The cell names %1 files; one mail can carry at most %2.")
                .arg(names.size())
                .arg(AttachmentLimits::kMaxFilesPerMail));
        return files;
    }
    // The folder as written and where it really is: a name that does not
    // exist is judged by the first, one that exists by the second.
    const QString written =
        folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    const QString real = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    for (const QString& name : names) {
        const QString shown = QDir::toNativeSeparators(name);
        if (folder.isEmpty()) {
            files.problems << Problem{
                Problem::Kind::OutsideFolder,
                QStringLiteral("The file \"%1\" is not attached: no folder for attachment files "
                               "is chosen; with a database source, choose it in the column's "
                               "dialog.")
                    .arg(shown)};
            continue;
        }
        // QFileInfo asks the file system (stat, access, realpath) and opens nothing.
        const QFileInfo file(QDir::isRelativePath(name) ? QDir(folder).filePath(name) : name);
        const bool exists = file.exists();
        if (exists ? !inside(file.canonicalFilePath(), real)
                   : !inside(QDir::cleanPath(file.absoluteFilePath()), written) &&
                         !inside(QDir::cleanPath(file.absoluteFilePath()), real)) {
            files.problems << Problem{
                Problem::Kind::OutsideFolder,
                QStringLiteral("The file \"%1\" lies outside the folder %2; only files inside it "
                               "can be attached.")
                    .arg(shown, QDir::toNativeSeparators(written))};
        } else if (!exists)
            files.problems << fileProblem(
                QStringLiteral("The file \"%1\" does not exist.").arg(shown));
        else if (file.isDir())
            files.problems << fileProblem(
                QStringLiteral("\"%1\" is a folder, not a file.").arg(shown));
        else if (!file.isFile())
            files.problems << fileProblem(
                QStringLiteral("\"%1\" is not an ordinary file (it is a pipe, a socket or a "
                               "device).")
                    .arg(shown));
        else if (!file.isReadable())
            files.problems << fileProblem(
                QStringLiteral("The file \"%1\" cannot be read.").arg(shown));
        else {
            LetterFile taken;
            taken.fileName = file.fileName();
            taken.path = file.canonicalFilePath();
            taken.size = file.size();
            files.bytes += taken.size;
            files.files << taken;
        }
    }
    if (files.bytes > AttachmentLimits::kMaxBytesPerMail)
        files.problems << fileProblem(
            QStringLiteral("The files of this row add up to %1 MB; one mail can carry at most "
                           "%2 MB.")
                .arg(megabytes(files.bytes), megabytes(AttachmentLimits::kMaxBytesPerMail)));
    return files;
}

QList<Problem> checkAddresses(const QString& cell, const QString& label) {
    QList<Problem> problems;
    for (const QString& address : splitEntries(cell)) {
        if (!isValidEMail(address))
            problems << Problem{Problem::Kind::Address,
                                QStringLiteral("The %1 address \"%2\" is not a valid e-mail "
                                               "address.")
                                    .arg(label, address)};
    }
    return problems;
}

Extras read(const RoleColumns& roles, const QStringList& row, const QString& folder) {
    Extras extras;
    const auto cell = [&row](int column) {
        return row.value(column - 1);
    };
    const struct {
        int column;
        MailboxList& into;
        QString label;
    } addressRoles[] = {{roles.cc, extras.cc, QStringLiteral("Cc")},
                        {roles.bcc, extras.bcc, QStringLiteral("Bcc")},
                        {roles.replyTo, extras.replyTo, QStringLiteral("Reply-To")}};
    for (const auto& role : addressRoles) {
        if (role.column == 0)
            continue;
        const QString text = cell(role.column);
        extras.problems += checkAddresses(text, role.label);
        for (const QString& entry : splitEntries(text))
            role.into << RecipientRule::mailbox(QString(), entry);
    }
    if (roles.attachments != 0) {
        extras.files = checkFiles(cell(roles.attachments), folder);
        extras.problems += extras.files.problems;
    }
    return extras;
}

void addTo(const Extras& extras, Letter& letter) {
    letter.cc += extras.cc;
    letter.bcc += extras.bcc;
    if (!extras.replyTo.isEmpty())
        letter.replyTo = extras.replyTo;
    letter.attachments += extras.files.files;
}

} // namespace RowExtras
