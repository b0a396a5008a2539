// Fuzz target for what comes from an IMAP server: folder names in modified
// UTF-7 are held against the round trip (any name comes back as it was, and
// its wire form is printable ASCII), and responses and bounce reports, which
// a server or a stranger's mail controls, must read without a crash.
#include "FuzzInput.h"
#include "platform/mail/imap/BounceReport.h"
#include "platform/mail/imap/ImapMailboxName.h"
#include "platform/mail/imap/ImapValue.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const QString name = input.text();
    const QByteArray wire = ImapMailboxName::encode(name);
    for (const char c : wire)
        if (c < 0x20 || c > 0x7e)
            std::abort();
    if (ImapMailboxName::decode(wire) != name)
        std::abort();
    const QByteArray header = input.bytes(input.byte());
    const QByteArray rest = input.rest();
    ImapMailboxName::decode(rest);
    if (const auto values = ImapValue::parse(rest))
        for (const ImapValue& value : *values)
            value.valueOf("BODY[HEADER]");
    BounceReport::shapeOf(header);
    BounceReport::fromDeliveryStatus(header, rest, rest);
    BounceReport::fromPlainText(header, rest);
    return 0;
}
