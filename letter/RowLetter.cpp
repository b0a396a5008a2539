#include "letter/RowLetter.h"

#include "address/RecipientRule.h"
#include "letter/MergeRow.h"
#include "letter/Outlook.h"

namespace RowLetter {

Made make(const Letter& draft, const Columns& columns, const QStringList& row) {
    const RowExtras::Extras extras = RowExtras::read(columns.roles, row, columns.attachmentFolder);
    Made made{MergeRow(draft, columns.names, row, columns.emailColumn), extras.problems};
    RowExtras::addTo(extras, made.letter);
    made.letter.unsubscribe =
        Unsubscribe::forRow(draft.unsubscribe, columns.names, row, made.letter.to);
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
