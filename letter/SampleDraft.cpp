#include "letter/SampleDraft.h"

#include "letter/Outlook.h"
#include "letter/OutlookCalls.h"

namespace SampleDraft {

QString Subject(const QString& firstColumnName) {
    return QStringLiteral("[") + firstColumnName + QStringLiteral("]! Buy now and save 10$");
}

QString HTMLBody(const QString& firstColumnName) {
    return QStringLiteral("Dear [") + firstColumnName + QStringLiteral("]!<br><br>") +
           QStringLiteral("If you buy <a href='http://") + kExampleHost +
           QStringLiteral("/product.asp'>this product</a> from us now we'll reduce ") +
           QStringLiteral("the price on it by 10$.<br><br><br>") +
           QStringLiteral("If you no longer want this newsletter press <a href='http://") +
           kExampleHost + QStringLiteral("/unsubscribe.asp?email=[") + firstColumnName +
           QStringLiteral("]'>here</a>.");
}

bool create(outlook::Application* application, const QString& firstColumnName) {
    try {
        auto drafts = outlook::DefaultFolder(application, outlook::olFolderDrafts);
        auto item = outlook::Required(outlook::Required(drafts->Items())->Add());
        item->setSubject(Subject(firstColumnName));
        item->setHTMLBody(HTMLBody(firstColumnName));
        item->Save();
        return true;
    } catch (const outlook::Error&) {
        return false;
    }
}

} // namespace SampleDraft
