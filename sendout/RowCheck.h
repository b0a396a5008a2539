#pragma once

#include "describe/ColumnRole.h"
#include "letter/DoNotMailCheck.h"
#include "letter/RowLetter.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class RecordSource;

// The check of every row before a sendout: what would make a row fail, or
// make a mail the sender would rather not have sent, found without making
// any mail. Rows are given one by one, as the sendout reads them.
class RowCheck {
public:
    struct Finding {
        qint64 row = 0; // data row from 1; 0 for the draft itself
        QString problem;
    };

    struct Setup {
        QStringList columnNames; // in column order
        int emailColumn = 0;     // from 1
        RoleColumns roles;
        QString attachmentFolder; // see RowExtras::checkFiles
        QString subject;          // of the draft, before the merge
        QString htmlBody;
        // The sender's do-not-mail list, as the sendout will consult it;
        // none when it will not.
        std::shared_ptr<const DoNotMailCheck> doNotMail;
    };

    enum class Outcome { Completed, Stopped, OpenFailed, Empty, ReadFailed };

    // Looks at the draft's conditional text and placeholders at once.
    explicit RowCheck(Setup setup);

    // Checks the next data row.
    void addRow(const QStringList& row);

    // Reads the source from its first data row to its end into the check.
    // caption tells what is being done; stop is asked every few rows and
    // answers true to end the reading there.
    Outcome readAll(RecordSource& source, const std::function<void(const QString&)>& caption,
                    const std::function<bool()>& stop);

    // At most kMaxFindings are kept, so a large source full of the same
    // problem cannot fill the memory; findingsLeftOut counts the others.
    // Files refused for lying outside the attachment folder come first, in
    // row order, as a list naming them may be trying to mail other files;
    // they are kept before any other finding when the limit is reached.
    static constexpr qsizetype kMaxFindings = 10000;
    QList<Finding> findings() const { return m_outside + m_findings; }
    qint64 findingsLeftOut() const { return m_leftOut; }
    qint64 rowCount() const { return m_rows; }
    // Rows that would become a mail, and the size of those mails: the merged
    // subject and body in UTF-8 and the attached files, before encoding.
    qint64 mailCount() const { return m_mails; }
    qint64 totalBytes() const { return m_bytes; }
    // The line that tells the total (and the findings left out), for the
    // list and its file.
    QString totalText() const;

    // The findings and the total as CSV: a header line, then "row,problem"
    // lines (the draft's row empty), fields quoted where they need it, lines
    // ended by CRLF.
    QString toCsv() const;
    static QString csvField(const QString& text);

    // The placeholders ("[name]" or "[name|fallback]") of a text; name is
    // what stands before the first "|".
    struct Placeholder {
        QString text;
        QString name;
        bool hasFallback = false;
    };
    static QList<Placeholder> placeholdersOf(const QString& text);

    // True when the draft's conditional text cannot be used: the sendout
    // would not start (the findings of the draft say why).
    bool draftRefused() const { return m_draftRefused; }

private:
    void add(qint64 row, const QString& problem, bool first = false);
    // Columns (from 1) whose placeholder the text uses without a fallback.
    QList<int> usedWithoutFallback(const QString& subject, const QString& htmlBody) const;

    Setup m_setup;
    RowLetter::Draft m_draft;
    bool m_draftRefused = false;
    // Columns (from 1) whose placeholder the draft uses without a fallback;
    // with conditional blocks, found again in each row's choice.
    QList<int> m_usedWithoutFallback;
    QHash<QString, qint64> m_firstRowOfAddress;
    QList<Finding> m_outside; // listed before m_findings
    QList<Finding> m_findings;
    qint64 m_leftOut = 0;
    qint64 m_rows = 0;
    qint64 m_mails = 0;
    qint64 m_bytes = 0;
};
