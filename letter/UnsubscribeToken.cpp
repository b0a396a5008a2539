#include "letter/UnsubscribeToken.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <array>

namespace UnsubscribeToken {

QByteArray newKey() {
    std::array<quint32, kKeyBytes / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), kKeyBytes);
}

QString make(const QByteArray& key, const QString& comparableAddress) {
    if (key.isEmpty() || comparableAddress.isEmpty())
        return QString();
    const QByteArray mac = QMessageAuthenticationCode::hash(comparableAddress.toUtf8(), key,
                                                            QCryptographicHash::Sha256);
    return QString::fromLatin1(
        mac.left(16).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool verify(const QByteArray& key, QStringView token, const QString& comparableAddress) {
    const QString expected = make(key, comparableAddress);
    if (expected.isEmpty() || token.size() != expected.size())
        return false;
    char16_t difference = 0;
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= char16_t(token[i].unicode() ^ expected[i].unicode());
    return difference == 0;
}

bool hasShape(QStringView text) {
    if (text.size() != kLength)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
              u == '-' || u == '_'))
            return false;
    }
    return true;
}

} // namespace UnsubscribeToken
