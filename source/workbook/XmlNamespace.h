#pragma once

#include <string_view>

// The XML namespaces of the workbook parts as small numbers; the strict
// and the transitional names of a namespace give the same number.
namespace XmlNamespace {

enum Id : int {
    Other = 0, // no namespace, or one the reader has no use for
    Spreadsheet,
    OfficeRelationships,
    PackageRelationships,
    Office,
    Table,
    Text,
    Style,
    DataStyle,
    Manifest,
    Xml,
};

Id fromUri(std::string_view uri);

} // namespace XmlNamespace
