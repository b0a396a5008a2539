#include "letter/SendoutRecord.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace {

void addText(QCryptographicHash& hash, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const quint64 size = qToBigEndian(quint64(bytes.size()));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
    hash.addData(bytes);
}

} // namespace

QString SendoutRecord::cellsHash(const QStringList& cells) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& cell : cells)
        addText(hash, cell);
    return QString::fromLatin1(hash.result().toHex());
}

QString SendoutRecord::draftHash(const QString& subject, const QString& htmlBody) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addText(hash, subject);
    addText(hash, htmlBody);
    return QString::fromLatin1(hash.result().toHex());
}

QString SendoutRecord::withoutPasswords(const QString& connectionString) {
    // Entries are "key=value" separated by ";"; a value in braces may hold ";".
    QStringList kept;
    QString entry;
    int depth = 0;
    auto flush = [&] {
        const QString key = entry.section(QLatin1Char('='), 0, 0).trimmed();
        if (key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) != 0 &&
            key.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) != 0 &&
            !entry.trimmed().isEmpty())
            kept << entry;
        entry.clear();
    };
    for (const QChar c : connectionString) {
        if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}') && depth > 0)
            --depth;
        if (c == QLatin1Char(';') && depth == 0)
            flush();
        else
            entry += c;
    }
    flush();
    return kept.join(QLatin1Char(';'));
}
