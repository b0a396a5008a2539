#pragma once

#include <QList>
#include <QString>

// The images an HTML text shows through <img src>, found where they stand so
// that the src can be rewritten in place.
namespace HtmlImages {

struct Source {
    qsizetype start = 0;  // where the value starts in the HTML, quotes excluded
    qsizetype length = 0; // of the value as written
    QString value;        // the value with the entities of a path decoded
};

// Every <img src> of the text, in order.
QList<Source> sources(const QString& html);

// The local file a src names: an absolute path or a file: URL. Empty for
// anything else (http and https images, cid: references, relative names),
// which the mail carries as written.
QString localFile(const QString& src);

} // namespace HtmlImages
