#pragma once

#include <QString>

#include <atomic>
#include <string_view>

class XmlPartHandler;
class ZipArchive;

// Helpers for the parts of a zip package (an .xlsx or an .ods).
namespace PackagePart {

// Reads the whole part of that name into the handler; false when the
// package has no such part. Throws WorkbookError.
bool read(const ZipArchive& archive, std::string_view name, XmlPartHandler& handler,
          const std::atomic<bool>* stop);

// The part a relationship of the part `from` points at: a target that
// starts with "/" is taken from the package's root, any other from the
// folder of `from`; "." and ".." are resolved and %-escapes decoded.
QString resolve(const QString& from, const QString& target);

} // namespace PackagePart
