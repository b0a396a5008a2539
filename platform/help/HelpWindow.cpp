#include "platform/help/HelpWindow.h"

#include <QFileInfo>
#include <QUrl>
#include <QVBoxLayout>

class HelpWindow::Browser : public QTextBrowser {
public:
    Browser(HelpWindow& owner, QWidget* parent) : QTextBrowser(parent), m_owner(owner) {}

    QVariant loadResource(int type, const QUrl& url) override {
        if (!m_owner.m_file || url.scheme() != QLatin1String("chm"))
            return QTextBrowser::loadResource(type, url);
        const auto bytes = m_owner.m_file->read(url.path());
        if (!bytes)
            return QVariant();
        if (type == QTextDocument::HtmlResource) {
            m_owner.m_topic = url.path().mid(1);
            return QString::fromUtf8(*bytes);
        }
        if (type == QTextDocument::StyleSheetResource)
            return QString::fromUtf8(*bytes);
        return *bytes;
    }

private:
    HelpWindow& m_owner;
};

HelpWindow::HelpWindow(const QString& name) : QWidget(nullptr, Qt::Window) {
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_browser = new Browser(*this, this);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(name == QLatin1String("wndGuide") ? QSize(520, 480) : QSize(640, 560));
    setWindowTitle(QStringLiteral("Letterloom Help"));
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(m_browser->documentTitle()); });
}

void HelpWindow::ShowTopic(const QString& file, const QString& topic) {
    if (!m_file || m_file->path() != file)
        m_file = ChmFile::open(file);
    if (!m_file || !m_file->read(QLatin1Char('/') + topic)) {
        showNotFound(file, topic);
        return;
    }
    QUrl url;
    url.setScheme(QStringLiteral("chm"));
    url.setPath(QLatin1Char('/') + topic);
    m_browser->setSource(url);
    m_topic = topic;
    setWindowTitle(m_browser->documentTitle().isEmpty() ? QStringLiteral("Letterloom Help")
                                                        : m_browser->documentTitle());
}

void HelpWindow::showNotFound(const QString& file, const QString& topic) {
    m_topic.clear();
    m_browser->setHtml(
        QStringLiteral("<h2>Topic not found</h2><p>The help topic <b>%1</b> could not be "
                       "found in <b>%2</b>.</p><p>The help file may be missing or damaged; "
                       "reinstalling Letterloom puts it back.</p>")
            .arg(topic.toHtmlEscaped(), QFileInfo(file).fileName().toHtmlEscaped()));
    setWindowTitle(QStringLiteral("Letterloom Help - Topic not found"));
}

QTextBrowser* HelpWindow::browser() const {
    return m_browser;
}
