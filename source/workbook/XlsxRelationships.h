#pragma once

#include <QList>
#include <QString>

#include <atomic>

class ZipArchive;

// The relationships of one part of an .xlsx package (its .rels part): which
// parts it uses, by id and type, with their targets resolved to part names.
class XlsxRelationships {
public:
    struct Relationship {
        QString id;
        QString type; // the last word of the type, "worksheet", "styles", ...
        QString part; // the part it points at; empty for an external target
    };

    // The relationships of the part of that name ("" for the package
    // itself); none when it has no .rels part. Throws WorkbookError.
    static XlsxRelationships read(const ZipArchive& archive, const QString& part,
                                  const std::atomic<bool>* stop);

    const Relationship* byId(const QString& id) const;
    const Relationship* firstOfType(const QString& type) const;

private:
    QList<Relationship> m_relationships;
};
