#include "platform/mail/imap/ImapMailboxName.h"

namespace {

bool isDirect(char16_t c) {
    return c >= 0x20 && c <= 0x7e;
}

QByteArray base64Of(const QString& run) {
    QByteArray utf16;
    for (const QChar c : run) {
        utf16.append(char(c.unicode() >> 8));
        utf16.append(char(c.unicode() & 0xff));
    }
    QByteArray encoded = utf16.toBase64(QByteArray::OmitTrailingEquals);
    encoded.replace('/', ',');
    return encoded;
}

} // namespace

namespace ImapMailboxName {

QByteArray encode(const QString& name) {
    QByteArray wire;
    QString run;
    auto flush = [&] {
        if (run.isEmpty())
            return;
        wire += '&' + base64Of(run) + '-';
        run.clear();
    };
    for (const QChar c : name) {
        if (isDirect(c.unicode())) {
            flush();
            wire += c == QLatin1Char('&') ? QByteArray("&-") : QByteArray(1, char(c.unicode()));
        } else {
            run += c;
        }
    }
    flush();
    return wire;
}

QString decode(const QByteArray& wire) {
    QString name;
    for (qsizetype i = 0; i < wire.size(); ++i) {
        const char c = wire[i];
        if (c != '&') {
            name += QLatin1Char(c);
            continue;
        }
        const qsizetype end = wire.indexOf('-', i + 1);
        if (end < 0)
            return QString::fromUtf8(wire);
        if (end == i + 1) {
            name += QLatin1Char('&');
        } else {
            QByteArray run = wire.mid(i + 1, end - i - 1);
            run.replace(',', '/');
            const auto decoded =
                QByteArray::fromBase64Encoding(run, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.size() % 2 != 0)
                return QString::fromUtf8(wire);
            for (qsizetype k = 0; k + 1 < decoded.decoded.size(); k += 2)
                name += QChar(
                    char16_t((uchar(decoded.decoded[k]) << 8) | uchar(decoded.decoded[k + 1])));
        }
        i = end;
    }
    return name;
}

QByteArray quoted(const QByteArray& wire) {
    QByteArray text = "\"";
    for (const char c : wire) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + '"';
}

} // namespace ImapMailboxName
