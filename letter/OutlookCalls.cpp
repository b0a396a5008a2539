#include "letter/OutlookCalls.h"

namespace outlook {

std::shared_ptr<NameSpace> MapiNamespace(Application* application) {
    if (!application)
        throw Error("The mail application is not available.");
    return Required(application->GetNamespace(QStringLiteral("MAPI")));
}

std::shared_ptr<MAPIFolder> DefaultFolder(Application* application, qint16 folder) {
    return Required(MapiNamespace(application)->GetDefaultFolder(folder));
}

} // namespace outlook
