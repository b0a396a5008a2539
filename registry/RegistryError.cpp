#include "registry/RegistryError.h"

#include <QCoreApplication>
#include <QFileInfo>

RegistryError::RegistryError(std::int32_t number, QString description)
    : std::runtime_error(description.toStdString()), m_number(number), m_source(errorSource()),
      m_description(std::move(description)) {}

QString RegistryError::errorSource() {
    const QString program = QCoreApplication::instance()
                                ? QCoreApplication::applicationFilePath()
                                : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(program).completeBaseName() + QStringLiteral(".cRegistry");
}
