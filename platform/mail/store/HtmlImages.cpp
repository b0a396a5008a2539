#include "platform/mail/store/HtmlImages.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Whether the text holds "<img" in any letter case. Only the '<' of the
// text are candidates: found with a plain character search and compared
// there, many times faster on a long letter than a case-folding search
// through every character. Every mail a sendout queues is looked through.
bool hasImageTag(QStringView html) {
    for (qsizetype at = html.indexOf(u'<'); at >= 0 && at + 4 <= html.size();
         at = html.indexOf(u'<', at + 1)) {
        if (html.mid(at + 1, 3).compare(u"img", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

namespace HtmlImages {

QList<Source> sources(const QString& html) {
    static const QRegularExpression img(
        QStringLiteral("<img\\b[^>]*?\\ssrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QList<Source> found;
    if (!hasImageTag(html))
        return found;
    for (auto it = img.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (int group = 1; group <= 3; ++group) {
            if (match.capturedStart(group) < 0)
                continue;
            QString value = match.captured(group);
            value.replace(QLatin1String("&amp;"), QLatin1String("&"));
            found.append({match.capturedStart(group), match.capturedLength(group), value});
            break;
        }
    }
    return found;
}

QString localFile(const QString& src) {
    const QString trimmed = src.trimmed();
    if (trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(trimmed);
        return url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
    }
    if (trimmed.startsWith(QLatin1Char('/')) && !trimmed.startsWith(QLatin1String("//")))
        return QDir::cleanPath(trimmed);
    return QString();
}

} // namespace HtmlImages
