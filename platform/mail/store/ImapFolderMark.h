#pragma once

#include <QtGlobal>

// How far one IMAP folder was looked through: the UIDs up to lastUid were
// examined, as long as the folder keeps its UIDVALIDITY.
struct ImapFolderMark {
    qint64 uidValidity = 0;
    qint64 lastUid = 0;
};
