#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>

// A fresh, empty home for one test: the XDG folders and the registry folder
// point into a temporary folder that is removed afterwards, so tests never
// touch the user's own mailbox or registry. Restores the environment on exit.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString registryDir() const { return m_dir.path() + QStringLiteral("/registry"); }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/data"); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }
    // A path inside the home, for a test's own files.
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes a file of the home; gives its path, or nothing when that failed.
    QString writeFile(const QString& name, const QByteArray& content) const;

private:
    void set(const char* name, const QString& value);

    QTemporaryDir m_dir;
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};
