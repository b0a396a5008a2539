#pragma once

#include <QString>

namespace outlook {
class Application;
}

// The sample draft offered to a first-time user: an offer whose subject and
// body greet the receiver through the placeholder of the first column.
namespace SampleDraft {

// The web host of the sample's two links.
inline const QString kExampleHost = QStringLiteral("www.example.com");

QString Subject(const QString& firstColumnName);
QString HTMLBody(const QString& firstColumnName);

// Adds the sample to the Drafts folder and saves it there. False when the
// mail application failed (or is missing) before the save completed.
bool create(outlook::Application* application, const QString& firstColumnName);

} // namespace SampleDraft
