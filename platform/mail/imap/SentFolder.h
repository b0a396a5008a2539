#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class ImapSession;

// Finds the Sent folder of the user's IMAP account: the one marked \Sent
// (special use), else one with a usual name ("Sent", "Sent Items", "Sent
// Messages", at the top or below the Inbox), else a "Sent" it creates.
namespace SentFolder {

// The folder's encoded name, or nothing with the reason in error.
std::optional<QByteArray> find(ImapSession& session, QString* error);

// Which of the Message-IDs (without <>) the folder already holds, looked up
// in one search (UID SEARCH OR HEADER Message-ID ...) and one fetch of the
// found messages' Message-ID headers; nothing, with the reason in error,
// when the server did not answer. An ID with a quote, a backslash or a
// control character is never asked for (it cannot be in a quoted string).
std::optional<QSet<QByteArray>> heldMessageIds(ImapSession& session, const QByteArray& folder,
                                               const QList<QByteArray>& ids, QString* error);

} // namespace SentFolder
