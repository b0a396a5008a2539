#pragma once

#include "letter/Outlook.h"
#include "platform/component/CreateObject.h"

#include "TestHome.h"

#include <QFile>

// The real mail component with one draft to send, for the sendout tests
// (the component is registered by the test, without delivery).
struct SendoutMailbox {
    static inline const QString kDraftSubject = QStringLiteral("Offer for [firstname]");
    static inline const QString kDraftBody =
        QStringLiteral("<p>Dear [FirstName], your code is [Code].</p>");

    std::shared_ptr<outlook::Application> app =
        CreateObjectAs<outlook::Application>("Outlook.Application");
    std::shared_ptr<outlook::NameSpace> ns = app->GetNamespace("MAPI");
    QString draftId;

    SendoutMailbox() {
        auto draft = ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
        draft->setSubject(kDraftSubject);
        draft->setHTMLBody(kDraftBody);
        draft->Save();
        draftId = draft->EntryID();
    }
    int count(qint16 folder) { return ns->GetDefaultFolder(folder)->Items()->Count(); }
    std::shared_ptr<outlook::MailItem> item(qint16 folder, int index) {
        return ns->GetDefaultFolder(folder)->Items()->Item(index);
    }
};

inline QString writeReceiverFile(const TestHome& home, const QByteArray& bytes,
                                 const QString& name = QStringLiteral("receivers.txt")) {
    const QString path = home.file(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the receiver file");
    return path;
}
