#pragma once

#include "letter/Outlook.h"
#include "wizard/frmMain.h"

#include "FixedMeasures.h"
#include "SmtpTestServer.h"
#include "TestHome.h"

#include <QString>

#include <memory>

// The whole program as a user meets it: a temporary home with a mail profile
// whose account points at a real SMTP server on 127.0.0.1, the real mail
// component, and the wizard with a draft to send.
class SendoutWizard {
public:
    static inline const QString kSubject = QStringLiteral("Offer for [firstname] [LastName]");
    static inline const QString kBody =
        QStringLiteral("<p>Dear [FirstName] [LastName],</p><p>your code is [Code].</p>");

    // With dataAccess the data-source choice of page 1 is open. The wizard
    // waits on page 1, or on page 0 when onSourcePage is false. Without
    // deliver the mails stay in the Outbox.
    explicit SendoutWizard(bool dataAccess = false, bool onSourcePage = true, bool deliver = true);
    ~SendoutWizard();

    bool ready() const { return m_ready; }
    QString why() const { return m_why; }

    // Page 1 for a file separated by ";" with a header row, then Next.
    bool fillTextSource(const QString& path);
    // Page 1 for a workbook with a header row, then Next.
    bool fillWorkbookSource(const QString& path);
    // Page 1 for a data source, then Next.
    bool fillDataSource(const QString& connectionString, const QString& statement);
    // Marks the e-mail column on page 2 and walks on to page 5.
    bool walkToStart(int emailColumn);
    void finish();

    // The number of items in a default folder.
    int count(qint16 folder);

    TestHome home;
    SmtpTestServer server;
    std::shared_ptr<outlook::Application> mail;
    std::unique_ptr<frmMain> window;
    std::shared_ptr<outlook::NameSpace> ns;
    QString draftId;

private:
    FixedMeasures m_loadMeasures;
    bool m_ready = false;
    QString m_why;
};
