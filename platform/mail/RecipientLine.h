#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Reads a recipient line such as `Ann <ann@example.org>; bob@example.org`.
class RecipientLine {
public:
    // The bare addresses of the line, in order; nothing when the line holds
    // no address, an entry that is no usable address, or a control character
    // (a line break could add a header to the message).
    static std::optional<QStringList> addresses(const QString& line);
    // The shape check of one bare address: local part @ domain.
    static bool isUsableAddress(const QString& address);
};
