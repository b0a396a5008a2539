#pragma once

#include "letter/DoNotMailCheck.h"

#include <QHash>
#include <QString>

class DoNotMailList;

// The sender's do-not-mail list as a sendout consults it for every row: read
// once from the mailbox into memory, so no row waits on the file.
class MailDoNotMailCheck : public DoNotMailCheck {
public:
    // Throws outlook::Error when the list cannot be read.
    MailDoNotMailCheck(DoNotMailList& list, const QString& sender);

    std::optional<QString> listed(const Mailbox& mailbox) const override;

private:
    QHash<QString, QString> m_reasons; // comparable address -> reason text
};
