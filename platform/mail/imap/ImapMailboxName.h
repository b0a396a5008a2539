#pragma once

#include <QByteArray>
#include <QString>

// IMAP folder names on the wire: modified UTF-7 (RFC 3501 5.1.3) for names
// beyond printable ASCII, and a quoted string for commands.
namespace ImapMailboxName {

QByteArray encode(const QString& name);
// A name that is not valid modified UTF-7 is taken as it is.
QString decode(const QByteArray& wire);
// The encoded name as a quoted string, ready for a command.
QByteArray quoted(const QByteArray& wire);

} // namespace ImapMailboxName
