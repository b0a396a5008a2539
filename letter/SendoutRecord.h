#pragma once

#include "letter/DoNotMailCheck.h"
#include "letter/Letter.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

// The record a mail application keeps of one sendout: how it was set up, the
// fate of every row, how it ended. A row's letter is queued through the
// record, which stores the mail and the row's entry together, so the two
// never disagree whatever moment the program stops at. The mail is a copy of
// the sendout's draft (its own files and images included) that holds the
// letter.
//
// The rows are written in groups: queue() and skipped() keep a row, and
// writeGroup() writes every row kept since the group before in one
// transaction, as end() does with the last. A row kept and not yet written
// was never queued: a kill loses it whole, mail and entry, and continuing
// the sendout queues it.
class SendoutRecord {
public:
    enum class Ending { Completed, Stopped, Failed };
    // Why a row made no mail: an address that fails the check (the e-mail
    // column's, or one of its copy, blind-copy or reply addresses), Send
    // failed, an attachment file that cannot be read, or a receiver on the
    // sender's do-not-mail list.
    enum class Skip { InvalidAddress, SendFailed, Attachment, DoNotMail };

    // What a sendout does: its source (as given, without passwords), its
    // columns and its draft, and from when its mail may go out. An unfinished
    // sendout of the same work (whatever its start) can be continued.
    struct Work {
        bool textFile = true; // a file: a separated text file, or a workbook's sheet
        QString source;       // the file name, or the connection string without passwords
        QString statement;
        QString rowSeparator;
        QString columnSeparator;
        bool headerRow = false;
        QString sheet; // the sheet of a workbook; empty for a text file or a data source
        QStringList columns;
        int emailColumn = 0; // from 1
        QString draftEntryId;
        QString draftSubject;
        QString draftHash; // see draftHash()
        // The mails wait in the Outbox until then; invalid: they go at once.
        QDateTime startAt;
    };

    struct Row {
        qint64 number = 0; // from 1, data rows only
        QString address;
        QStringList cells;
        QString cellsHash; // see cellsHash()
        // What the sendout changed in the row's mail, kept with the row (a
        // copy left out as it is on the do-not-mail list).
        QString note;
    };

    virtual ~SendoutRecord() = default;

    // True when the latest sendout of the same work did not finish (stopped,
    // failed, or cut off) and can be continued.
    virtual bool hasUnfinished(const Work& work) = 0;
    // Starts the sendout's entry; continuing picks up the unfinished one.
    // Throws outlook::Error when the record cannot be written.
    virtual void begin(const Work& work, bool continuing) = 0;
    // True when the sendouts this one continues already made a mail of a row
    // with these cells.
    virtual bool alreadyQueued(const QString& cellsHash) const = 0;
    // Queues the row's letter for sending and records the row with it, with
    // the row's group; throws outlook::Error as MailItem::Send does (a
    // recipient it cannot use, a file it cannot take), and then records
    // nothing.
    virtual void queue(const Letter& letter, const Row& row) = 0;
    // Keeps a letter that could not be queued in Deleted Items, as a failed
    // Send leaves its copy there. Never throws.
    virtual void discard(const Letter& letter) = 0;
    // reason, where given, is kept with the row (which file, which address).
    virtual void skipped(const Row& row, Skip why, const QString& reason = QString()) = 0;
    // Writes the rows kept since the group before. Gives how many of its
    // queued letters could not be stored after all (a file that changed
    // since its row was read): each is recorded as skipped with its reason
    // and kept like a letter that could not be queued. A record that writes
    // every row at once has no group to write.
    virtual qint64 writeGroup() { return 0; }
    // Writes the last group with the end. Never throws: a record that cannot
    // take the end is read as cut off.
    virtual void end(Ending ending, qint64 rowsRead, qint64 alreadySent) = 0;

    // A hash of the cells in order; cells that differ in any way, or are cut
    // at other places, hash differently.
    static QString cellsHash(const QStringList& cells);
    static QString draftHash(const QString& subject, const QString& htmlBody);
    // The connection string without its password entries (PWD, PASSWORD).
    static QString withoutPasswords(const QString& connectionString);
};

// Offered beside the mail application (outlook::Application) by one that
// keeps a record of the sendouts; found by asking the application for it.
class SendoutRecording {
public:
    virtual ~SendoutRecording() = default;
    virtual std::unique_ptr<SendoutRecord> newSendoutRecord() = 0;
    // The sender's do-not-mail list as it is now, read once; none when the
    // application keeps no list. Throws outlook::Error when the list cannot
    // be read.
    virtual std::unique_ptr<DoNotMailCheck> newDoNotMailCheck() { return nullptr; }
};
