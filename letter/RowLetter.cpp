#include "letter/RowLetter.h"

#include "address/RecipientRule.h"
#include "letter/MergeRow.h"
#include "letter/Outlook.h"

namespace RowLetter {

Draft Draft::of(const Letter& letter, const QStringList& columnNames) {
    Draft draft;
    draft.letter = letter;
    draft.subject =
        ConditionalText::parse(letter.subject, columnNames, ConditionalText::Kind::Text);
    draft.body = ConditionalText::parse(letter.htmlBody, columnNames, ConditionalText::Kind::Html);
    return draft;
}

QStringList Draft::problems() const {
    QStringList list;
    for (const ConditionalText::Problem& problem : subject.problems())
        list
            << QStringLiteral("Subject, character %1: %2").arg(problem.column).arg(problem.message);
    for (const ConditionalText::Problem& problem : body.problems())
        list << QStringLiteral("HTML body, line %1, column %2: %3")
                    .arg(problem.line)
                    .arg(problem.column)
                    .arg(problem.message);
    return list;
}

QString Draft::problemsText() const {
    constexpr qsizetype kShown = 5;
    const QStringList list = problems();
    QString text = QStringLiteral("The conditional text of the draft cannot be used:\n\n") +
                   list.mid(0, kShown).join(QLatin1Char('\n'));
    if (list.size() > kShown)
        text += QStringLiteral("\n(and %1 more)").arg(list.size() - kShown);
    return text + QStringLiteral("\n\nCorrect the draft (Edit Draft on the draft page), then try "
                                 "again. The help topic \"Conditional text\" shows how.");
}

Made make(const Draft& draft, const Columns& columns, const QStringList& row) {
    const RowExtras::Extras extras = RowExtras::read(columns.roles, row, columns.attachmentFolder);
    Letter chosen = draft.letter;
    chosen.subject = draft.subject.apply(row);
    chosen.htmlBody = draft.body.apply(row);
    Made made{MergeRow(std::move(chosen), columns.names, row, columns.emailColumn),
              extras.problems};
    RowExtras::addTo(extras, made.letter);
    made.letter.unsubscribe =
        Unsubscribe::forRow(draft.letter.unsubscribe, columns.names, row, made.letter.to);
    return made;
}

Letter ofItem(const outlook::MailItem& draft) {
    Letter letter;
    letter.to = RecipientRule::read(draft.To());
    letter.cc = RecipientRule::read(draft.CC());
    letter.bcc = RecipientRule::read(draft.BCC());
    letter.replyTo = RecipientRule::read(draft.ReplyTo());
    letter.subject = draft.Subject();
    letter.htmlBody = draft.HTMLBody();
    letter.unsubscribe = draft.unsubscribeHeader();
    return letter;
}

void applyText(const Letter& letter, outlook::MailItem& copy) {
    copy.setTo(toLine(letter.to));
    copy.setSubject(letter.subject);
    copy.setHTMLBody(letter.htmlBody);
    copy.setCC(toLine(letter.cc));
    copy.setBCC(toLine(letter.bcc));
    copy.setReplyTo(toLine(letter.replyTo));
}

void attachFiles(const Letter& letter, outlook::MailItem& copy) {
    for (const LetterFile& file : letter.attachments)
        if (!file.path.isEmpty())
            copy.AddAttachment(file.path);
}

void applyTo(const Letter& letter, outlook::MailItem& copy) {
    applyText(letter, copy);
    attachFiles(letter, copy);
}

} // namespace RowLetter
