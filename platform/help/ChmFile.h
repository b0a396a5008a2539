#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct chmFile;

// A compiled HTML help file opened for reading its pages.
class ChmFile {
public:
    // Nothing when the file is missing or is no help file.
    static std::optional<ChmFile> open(const QString& path);

    // The bytes stored under a path inside the file ("/topic.htm"); nothing
    // when there is no such page.
    std::optional<QByteArray> read(const QString& innerPath) const;

    const QString& path() const { return m_path; }

private:
    struct Closer {
        void operator()(chmFile* file) const;
    };

    ChmFile(QString path, std::shared_ptr<chmFile> file)
        : m_path(std::move(path)), m_file(std::move(file)) {}

    QString m_path;
    std::shared_ptr<chmFile> m_file;
};
