#include "letter/MessageId.h"

#include <QRandomGenerator>

#include <array>

QString newMessageId(const Mailbox& sender) {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QString id;
    id.reserve(64);
    for (quint32 word : words)
        id += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    id += QLatin1Char('@');
    if (sender.isUsable())
        id += sender.asciiDomain();
    else
        id += QLatin1String("letterloom.localhost");
    return id;
}
