#include "TestHome.h"

#include <QDir>
#include <QFile>

TestHome::TestHome() {
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    set("HOME", m_dir.path());
    set("XDG_DATA_HOME", dataHome());
    set("XDG_CONFIG_HOME", configHome());
    set("LETTERLOOM_REGISTRY_DIR", registryDir());
}

TestHome::~TestHome() {
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

QString TestHome::writeFile(const QString& name, const QByteArray& content) const {
    QFile out(file(name));
    if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size())
        return QString();
    return out.fileName();
}

void TestHome::set(const char* name, const QString& value) {
    std::optional<QByteArray> old;
    if (qEnvironmentVariableIsSet(name))
        old = qgetenv(name);
    m_saved.append({QByteArray(name), old});
    qputenv(name, value.toLocal8Bit());
}
