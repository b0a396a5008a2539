#pragma once

#include "platform/help/ChmFile.h"

#include <QTextBrowser>
#include <QWidget>

#include <optional>

// A help window showing pages of a compiled help file. Links between pages
// and the pages' style sheets and pictures are read from the same file.
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit HelpWindow(const QString& name);

    // Shows the topic of the file, or the "not found" page.
    void ShowTopic(const QString& file, const QString& topic);

    // The topic shown now, empty on the "not found" page.
    QString CurrentTopic() const { return m_topic; }
    QTextBrowser* browser() const;

private:
    class Browser;

    void showNotFound(const QString& file, const QString& topic);

    Browser* m_browser;
    std::optional<ChmFile> m_file;
    QString m_topic;
};
