#include "sendout/RowCheck.h"

#include "address/RecipientRule.h"
#include "describe/isValidEMail.h"
#include "letter/MergeRow.h"
#include "letter/RowExtras.h"
#include "sendout/DoNotMailFilter.h"
#include "source/RecordSource.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

// How often the reading asks whether to stop.
constexpr int kRowsBetweenStops = 50;

// The lowest-numbered column of that name (letter case ignored, as the merge
// matches), 0 when none has it.
int columnNamed(const QStringList& names, const QString& name) {
    for (qsizetype j = 0; j < names.size(); ++j) {
        if (names.at(j).compare(name, Qt::CaseInsensitive) == 0)
            return int(j + 1);
    }
    return 0;
}

} // namespace

RowCheck::RowCheck(Setup setup) : m_setup(std::move(setup)) {
    Letter letter;
    letter.subject = m_setup.subject;
    letter.htmlBody = m_setup.htmlBody;
    m_draft = RowLetter::Draft::of(letter, m_setup.columnNames);
    for (const QString& problem : m_draft.problems()) {
        add(0, problem + QStringLiteral(" The sendout does not start with this draft."));
        m_draftRefused = true;
    }
    // A refused draft's stray tags would read as placeholders: its faults come first.
    QSet<QString> told;
    for (const QString& text :
         m_draftRefused ? QStringList()
                        : QStringList{m_draft.subject.withoutTags(), m_draft.body.withoutTags()}) {
        for (const Placeholder& placeholder : placeholdersOf(text)) {
            if (columnNamed(m_setup.columnNames, placeholder.name) == 0 &&
                !told.contains(placeholder.name.toLower())) {
                told.insert(placeholder.name.toLower());
                add(0, QStringLiteral("The draft holds %1, which names no column: it is "
                                      "sent as typed.")
                           .arg(placeholder.text));
            }
        }
    }
    m_usedWithoutFallback =
        usedWithoutFallback(m_draft.subject.withoutTags(), m_draft.body.withoutTags());
}

QList<int> RowCheck::usedWithoutFallback(const QString& subject, const QString& htmlBody) const {
    QList<int> used;
    for (const QString& text : {subject, htmlBody}) {
        for (const Placeholder& placeholder : placeholdersOf(text)) {
            const int column = columnNamed(m_setup.columnNames, placeholder.name);
            if (column != 0 && !placeholder.hasFallback && !used.contains(column))
                used.append(column);
        }
    }
    std::sort(used.begin(), used.end());
    return used;
}

void RowCheck::add(qint64 row, const QString& problem, bool first) {
    QList<Finding>& list = first ? m_outside : m_findings;
    if (m_outside.size() + m_findings.size() < kMaxFindings) {
        list.append({row, problem});
        return;
    }
    ++m_leftOut;
    if (first && !m_findings.isEmpty()) {
        // Makes room by leaving out the last of the others.
        m_findings.removeLast();
        m_outside.append({row, problem});
    }
}

QList<RowCheck::Placeholder> RowCheck::placeholdersOf(const QString& text) {
    // A bracket pair on one line with no bracket or markup inside; markup
    // between brackets is HTML, not a placeholder.
    static const QRegularExpression pattern(QStringLiteral("\\[([^\\[\\]<>\\r\\n]*)\\]"));
    QList<Placeholder> found;
    for (const QRegularExpressionMatch& match : pattern.globalMatch(text)) {
        const QString inside = match.captured(1);
        const qsizetype bar = inside.indexOf(QLatin1Char('|'));
        found.append({match.captured(0), bar < 0 ? inside : inside.left(bar), bar >= 0});
    }
    return found;
}

void RowCheck::addRow(const QStringList& row) {
    const qint64 number = ++m_rows;
    const int emailIndex = m_setup.emailColumn - 1;
    if (emailIndex < 0 || emailIndex >= row.size()) {
        add(number, QStringLiteral("The row has no e-mail cell: the sendout stops here."));
        return;
    }
    const QString& address = row.at(emailIndex);
    bool sent = true;
    if (!isValidEMail(address)) {
        add(number, QStringLiteral("The address \"%1\" is not a valid e-mail address: the row "
                                   "is skipped.")
                        .arg(address));
        sent = false;
    } else {
        if (row.size() < m_setup.columnNames.size())
            add(number, QStringLiteral("The row has %1 cells where there are %2 columns: it is "
                                       "sent with the missing cells empty.")
                            .arg(row.size())
                            .arg(m_setup.columnNames.size()));
        const QString key = address.toLower();
        const auto first = m_firstRowOfAddress.constFind(key);
        if (first == m_firstRowOfAddress.constEnd())
            m_firstRowOfAddress.insert(key, number);
        else
            add(number, QStringLiteral("The address \"%1\" is also in row %2: it gets more "
                                       "than one mail.")
                            .arg(address)
                            .arg(*first));
    }

    const RowExtras::Extras extras = RowExtras::read(m_setup.roles, row, m_setup.attachmentFolder);
    for (const RowExtras::Problem& problem : extras.problems)
        add(number, problem.reason + QStringLiteral(" The row is skipped."),
            problem.kind == RowExtras::Problem::Kind::OutsideFolder);
    sent = sent && extras.problems.isEmpty();
    if (sent && m_setup.doNotMail) {
        Letter letter;
        letter.to = RecipientRule::read(address);
        RowExtras::addTo(extras, letter);
        const DoNotMailFilter::Verdict verdict = DoNotMailFilter(*m_setup.doNotMail).apply(letter);
        if (verdict.skip) {
            add(number, verdict.reason + QStringLiteral(" The row is skipped."));
            sent = false;
        } else if (!verdict.note.isEmpty()) {
            add(number, verdict.note + QLatin1Char('.'));
        }
    }

    // With blocks, only the placeholders of the branches this row chooses count.
    const bool chooses = m_draft.subject.hasBlocks() || m_draft.body.hasBlocks();
    const QString subject = m_draft.subject.apply(row);
    const QString htmlBody = m_draft.body.apply(row);
    for (const int column :
         chooses ? usedWithoutFallback(subject, htmlBody) : m_usedWithoutFallback) {
        if (row.value(column - 1).isEmpty()) {
            const QString& name = m_setup.columnNames.at(column - 1);
            add(number, QStringLiteral("The value of %1 is empty, and the draft's [%1] has no "
                                       "fallback.")
                            .arg(name));
        }
    }

    if (sent) {
        ++m_mails;
        m_bytes += MergeText(subject, m_setup.columnNames, row).toUtf8().size() +
                   MergeText(htmlBody, m_setup.columnNames, row).toUtf8().size() +
                   extras.files.bytes;
    }
}

RowCheck::Outcome RowCheck::readAll(RecordSource& source,
                                    const std::function<void(const QString&)>& caption,
                                    const std::function<bool()>& stop) {
    switch (source.open(caption)) {
    case RecordSource::OpenResult::Opened:
        break;
    case RecordSource::OpenResult::OpenFailed:
        return Outcome::OpenFailed;
    case RecordSource::OpenResult::Empty:
        return Outcome::Empty;
    case RecordSource::OpenResult::Stopped:
        return Outcome::Stopped;
    }
    caption(QStringLiteral("Checking the rows..."));
    QStringList row;
    int sinceStop = 0;
    for (;;) {
        bool exhausted = false;
        const RecordSource::ReadResult read = source.readNext(row, exhausted);
        if (read == RecordSource::ReadResult::Failed)
            return Outcome::ReadFailed;
        if (read == RecordSource::ReadResult::Row)
            addRow(row);
        if (exhausted)
            return Outcome::Completed;
        if (++sinceStop >= kRowsBetweenStops) {
            sinceStop = 0;
            caption(QStringLiteral("Checking the rows... %1 rows read").arg(m_rows));
            if (stop())
                return Outcome::Stopped;
        }
    }
}

QString RowCheck::totalText() const {
    const QLocale locale;
    const auto counted = [](qint64 count, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
    };
    QString text =
        QStringLiteral("%1, %2 to be sent, about %3 in all (before encoding).")
            .arg(counted(m_rows, "row", "rows"), counted(m_mails, "mail", "mails"))
            .arg(locale.formattedDataSize(m_bytes, 1, QLocale::DataSizeTraditionalFormat));
    if (m_leftOut > 0)
        text += QStringLiteral(" %1 more findings are not listed.").arg(m_leftOut);
    return text;
}

QString RowCheck::csvField(const QString& text) {
    static const QRegularExpression needsQuotes(QStringLiteral("[\",\\r\\n]|^\\s|\\s$"));
    if (!text.contains(needsQuotes))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString RowCheck::toCsv() const {
    const QString end = QStringLiteral("\r\n");
    QString csv = QStringLiteral("Row,Problem") + end;
    for (const Finding& finding : findings())
        csv += (finding.row > 0 ? QString::number(finding.row) : QString()) + QLatin1Char(',') +
               csvField(finding.problem) + end;
    csv += QLatin1Char(',') + csvField(totalText()) + end;
    return csv;
}
