#include "source/workbook/XlsxRelationships.h"

#include "source/workbook/PackagePart.h"
#include "source/workbook/XmlNamespace.h"
#include "source/workbook/XmlPartHandler.h"

namespace {

class RelationshipsHandler : public XmlPartHandler {
public:
    RelationshipsHandler(const QString& part, QList<XlsxRelationships::Relationship>& out)
        : m_part(part), m_out(out) {}

    void startElement(int ns, std::string_view name, Attributes attributes) override {
        if (name != "Relationship" ||
            (ns != XmlNamespace::PackageRelationships && ns != XmlNamespace::Other))
            return;
        const auto text = [&](std::string_view attribute) {
            const std::string_view v = value(attributes, XmlNamespace::Other, attribute);
            return QString::fromUtf8(v.data(), qsizetype(v.size()));
        };
        XlsxRelationships::Relationship relationship;
        relationship.id = text("Id");
        const QString type = text("Type");
        relationship.type = type.mid(type.lastIndexOf(QLatin1Char('/')) + 1);
        if (text("TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) != 0)
            relationship.part = PackagePart::resolve(m_part, text("Target"));
        m_out.append(relationship);
    }
    void endElement(int, std::string_view) override {}
    void characters(std::string_view) override {}

private:
    const QString& m_part;
    QList<XlsxRelationships::Relationship>& m_out;
};

} // namespace

XlsxRelationships XlsxRelationships::read(const ZipArchive& archive, const QString& part,
                                          const std::atomic<bool>* stop) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    const QString folder = part.left(slash + 1);
    const QString fileName = part.mid(slash + 1);
    const QByteArray relsName = (folder + QStringLiteral("_rels/") + fileName + ".rels").toUtf8();
    XlsxRelationships relationships;
    RelationshipsHandler handler(part, relationships.m_relationships);
    PackagePart::read(archive, std::string_view(relsName.constData(), size_t(relsName.size())),
                      handler, stop);
    return relationships;
}

const XlsxRelationships::Relationship* XlsxRelationships::byId(const QString& id) const {
    for (const Relationship& relationship : m_relationships) {
        if (relationship.id == id)
            return &relationship;
    }
    return nullptr;
}

const XlsxRelationships::Relationship* XlsxRelationships::firstOfType(const QString& type) const {
    for (const Relationship& relationship : m_relationships) {
        if (relationship.type == type && !relationship.part.isEmpty())
            return &relationship;
    }
    return nullptr;
}
