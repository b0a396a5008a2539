#pragma once

#include <QString>

// Texts the wizard shows around its work with the mail application.
namespace OutlookMessages {

inline const QString kCommunicating = QStringLiteral("Communicating with Microsoft Outlook...");
inline const QString kCommunicationError =
    QStringLiteral("There was a communication error with Microsoft Outlook. Please check your "
                   "installation then try again!");

} // namespace OutlookMessages
