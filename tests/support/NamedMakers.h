#pragma once

#include "platform/component/CreateObject.h"
#include "platform/filesystem/FileSystemObject.h"
#include "source/DataAccess.h"

// Makers over the components registered by name, as the program start hands
// them in, for tests that build a preview, a record source, the mailbox
// measures or the wizard's services themselves. What a ComponentOverride
// registers is what they make.
inline ado::ConnectionMaker NamedConnectionMaker() {
    return MakerByName<ado::Connection>(QStringLiteral("ADODB.Connection"));
}

inline ado::DataLinksMaker NamedDataLinksMaker() {
    return MakerByName<ado::DataLinks>(QStringLiteral("DataLinks"));
}

inline FileSystemObjectMaker NamedFileSystemMaker() {
    return MakerByName<FileSystemObject>(QStringLiteral("Scripting.FileSystemObject"));
}
