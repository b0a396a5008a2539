#pragma once

#include "letter/Letter.h"

#include <QString>
#include <QStringList>

#include <memory>

// The record a mail application keeps of one sendout: how it was set up, the
// fate of every row, how it ended. A row's letter is queued through the
// record, which stores the mail and the row's entry together, so the two
// never disagree whatever moment the program stops at. The mail is a copy of
// the sendout's draft (its own files and images included) that holds the
// letter.
class SendoutRecord {
public:
    enum class Ending { Completed, Stopped, Failed };
    // Why a row made no mail: an address that fails the check (the e-mail
    // column's, or one of its copy, blind-copy or reply addresses), Send
    // failed, or an attachment file that cannot be read.
    enum class Skip { InvalidAddress, SendFailed, Attachment };

    // What a sendout does: its source (as given, without passwords), its
    // columns and its draft. An unfinished sendout of the same work can be continued.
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
    };

    struct Row {
        qint64 number = 0; // from 1, data rows only
        QString address;
        QStringList cells;
        QString cellsHash; // see cellsHash()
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
    // Queues the row's letter for sending and records the row with it;
    // throws outlook::Error as MailItem::Send does (a recipient it cannot
    // use, a file it cannot take), and then records nothing.
    virtual void queue(const Letter& letter, const Row& row) = 0;
    // Keeps a letter that could not be queued in Deleted Items, as a failed
    // Send leaves its copy there. Never throws.
    virtual void discard(const Letter& letter) = 0;
    // reason, where given, is kept with the row (which file, which address).
    virtual void skipped(const Row& row, Skip why, const QString& reason = QString()) = 0;
    // Never throws: a record that cannot take the end is read as cut off.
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
};
