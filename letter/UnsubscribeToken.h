#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The token that names a recipient in an unsubscribe reply without showing
// the address: HMAC-SHA256 of the comparable address (Mailbox::
// comparableAddress) under the mailbox's own key, cut to 128 bits and
// written in URL-safe base64 without padding (22 characters). Only the
// holder of the key can make one, and a token verifies only for the address
// it was made for.
namespace UnsubscribeToken {

inline constexpr qsizetype kLength = 22;
inline constexpr qsizetype kKeyBytes = 32;

// A new key from the system's cryptographic random source.
QByteArray newKey();
// Empty for an empty key or address.
QString make(const QByteArray& key, const QString& comparableAddress);
// Compared in constant time.
bool verify(const QByteArray& key, QStringView token, const QString& comparableAddress);
// Whether text has a token's shape (length and alphabet).
bool hasShape(QStringView text);

} // namespace UnsubscribeToken
