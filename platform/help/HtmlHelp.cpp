#include "platform/help/HtmlHelp.h"

#include "platform/help/HelpWindow.h"

#include <QHash>
#include <QPointer>

namespace {

QHash<QString, QPointer<HelpWindow>>& windows() {
    static QHash<QString, QPointer<HelpWindow>> byName;
    return byName;
}

} // namespace

std::optional<HelpTopic> ParseHelpTopic(const QString& text) {
    HelpTopic result;
    QString rest = text;
    const qsizetype windowAt = rest.lastIndexOf(QLatin1Char('>'));
    if (windowAt >= 0) {
        result.window = rest.mid(windowAt + 1);
        rest.truncate(windowAt);
    }
    const qsizetype topicAt = rest.indexOf(QLatin1String("::"));
    if (topicAt >= 0) {
        result.topic = rest.mid(topicAt + 2);
        rest.truncate(topicAt);
        while (result.topic.startsWith(QLatin1Char('/')))
            result.topic.remove(0, 1);
    }
    result.file = rest;
    if (result.file.isEmpty())
        return std::nullopt;
    return result;
}

void HtmlHelp(QWidget*, const QString& text) {
    const auto topic = ParseHelpTopic(text);
    if (!topic)
        return;
    const QString name = topic->window.isEmpty() ? QStringLiteral("wndMain") : topic->window;
    QPointer<HelpWindow>& window = windows()[name];
    if (!window)
        window = new HelpWindow(name);
    window->ShowTopic(topic->file, topic->topic.isEmpty()
                                       ? QStringLiteral("Step 1 - Configuring Zorevo.htm")
                                       : topic->topic);
    window->show();
    window->raise();
    window->activateWindow();
}

void CloseHelpWindows() {
    for (QPointer<HelpWindow>& window : windows())
        delete window.data();
    windows().clear();
}
