#include "source/ConnectionStringMask.h"

#include <QList>

namespace {

// Where one attribute's value sits in a connection string.
struct Attribute {
    bool password;
    qsizetype valueStart;
    qsizetype valueEnd;
};

bool isPasswordKey(QStringView key) {
    key = key.trimmed();
    return key.compare(u"PWD", Qt::CaseInsensitive) == 0 ||
           key.compare(u"Password", Qt::CaseInsensitive) == 0;
}

// Splits "key=value;key={va;lue}" into its attributes. A braced value runs to
// its closing brace, a doubled "}}" standing for one brace inside it.
QList<Attribute> attributes(const QString& text) {
    QList<Attribute> found;
    qsizetype at = 0;
    const qsizetype end = text.size();
    while (at < end) {
        const qsizetype keyStart = at;
        while (at < end && text[at] != u'=' && text[at] != u';')
            ++at;
        if (at >= end || text[at] == u';') {
            ++at;
            continue;
        }
        const bool password = isPasswordKey(QStringView(text).mid(keyStart, at - keyStart));
        const qsizetype valueStart = ++at;
        while (at < end && text[at] == u' ')
            ++at;
        if (at < end && text[at] == u'{') {
            ++at;
            while (at < end) {
                if (text[at] == u'}') {
                    if (at + 1 < end && text[at + 1] == u'}') {
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                ++at;
            }
            while (at < end && text[at] != u';')
                ++at;
        } else {
            while (at < end && text[at] != u';')
                ++at;
        }
        found.append({password, valueStart, at});
        ++at;
    }
    return found;
}

QList<QString> passwords(const QString& text) {
    QList<QString> values;
    for (const Attribute& a : attributes(text))
        if (a.password)
            values.append(text.mid(a.valueStart, a.valueEnd - a.valueStart));
    return values;
}

} // namespace

namespace ConnectionStringMask {

QString masked(const QString& connectionString) {
    QString result = connectionString;
    const QList<Attribute> found = attributes(connectionString);
    for (auto it = found.crbegin(); it != found.crend(); ++it)
        if (it->password && it->valueEnd > it->valueStart)
            result.replace(it->valueStart, it->valueEnd - it->valueStart, kMask);
    return result;
}

QString unmasked(const QString& shown, const QString& previous) {
    const QList<QString> before = passwords(previous);
    QString result = shown;
    const QList<Attribute> found = attributes(shown);
    qsizetype index = 0;
    QList<std::pair<const Attribute*, qsizetype>> restore;
    for (const Attribute& a : found) {
        if (!a.password)
            continue;
        if (shown.mid(a.valueStart, a.valueEnd - a.valueStart) == kMask && index < before.size())
            restore.append({&a, index});
        ++index;
    }
    for (auto it = restore.crbegin(); it != restore.crend(); ++it)
        result.replace(it->first->valueStart, it->first->valueEnd - it->first->valueStart,
                       before[it->second]);
    return result;
}

} // namespace ConnectionStringMask
