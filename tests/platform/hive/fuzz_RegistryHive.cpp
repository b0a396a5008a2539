// libFuzzer target for the hive-file parser. Any input must parse or be
// refused without a fault, and a hive that parsed must write out as text
// that parses again to the same text.
#include "platform/hive/RegistryHive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString root = QStringLiteral("HKEY_CURRENT_USER");
    const auto hive = RegistryHive::parse(root, bytes);
    if (!hive)
        return 0;
    const QByteArray text = hive->serialize();
    const auto again = RegistryHive::parse(root, text);
    if (!again || again->serialize() != text)
        std::abort();
    return 0;
}
