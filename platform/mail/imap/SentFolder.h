#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class ImapSession;

// Finds the Sent folder of the user's IMAP account: the one marked \Sent
// (special use), else one with a usual name ("Sent", "Sent Items", "Sent
// Messages", at the top or below the Inbox), else a "Sent" it creates.
namespace SentFolder {

// The folder's encoded name, or nothing with the reason in error.
std::optional<QByteArray> find(ImapSession& session, QString* error);

} // namespace SentFolder
