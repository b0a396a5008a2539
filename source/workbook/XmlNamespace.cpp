#include "source/workbook/XmlNamespace.h"

#include <array>
#include <utility>

namespace XmlNamespace {

Id fromUri(std::string_view uri) {
    static constexpr std::array<std::pair<std::string_view, Id>, 12> kKnown{{
        {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", Spreadsheet},
        {"http://purl.oclc.org/ooxml/spreadsheetml/main", Spreadsheet},
        {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
         OfficeRelationships},
        {"http://purl.oclc.org/ooxml/officeDocument/relationships", OfficeRelationships},
        {"http://schemas.openxmlformats.org/package/2006/relationships", PackageRelationships},
        {"urn:oasis:names:tc:opendocument:xmlns:office:1.0", Office},
        {"urn:oasis:names:tc:opendocument:xmlns:table:1.0", Table},
        {"urn:oasis:names:tc:opendocument:xmlns:text:1.0", Text},
        {"urn:oasis:names:tc:opendocument:xmlns:style:1.0", Style},
        {"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0", DataStyle},
        {"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0", Manifest},
        {"http://www.w3.org/XML/1998/namespace", Xml},
    }};
    for (const auto& [known, id] : kKnown) {
        if (uri == known)
            return id;
    }
    return Other;
}

} // namespace XmlNamespace
