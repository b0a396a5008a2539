#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <functional>

// Stands in for the user's browser: opens the provider's page (which
// consents at once), and follows its redirect to the listener, after
// changing it as a test asks. Keeps the page the listener showed.
class ScriptedBrowser {
public:
    using Change = std::function<QUrl(QUrl)>;
    explicit ScriptedBrowser(Change change = {}) : m_change(std::move(change)) {
        m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    bool open(const QUrl& address) {
        QNetworkReply* page = m_network.get(QNetworkRequest(address));
        QObject::connect(page, &QNetworkReply::finished, page, [this, page] {
            page->deleteLater();
            QUrl redirect = page->header(QNetworkRequest::LocationHeader).toUrl();
            redirected = redirect;
            if (m_change)
                redirect = m_change(redirect);
            QNetworkReply* back = m_network.get(QNetworkRequest(redirect));
            QObject::connect(back, &QNetworkReply::finished, back, [this, back] {
                back->deleteLater();
                shown = back->readAll();
                status = back->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            });
        });
        return true;
    }

    QUrl redirected; // as the provider sent it
    QByteArray shown;
    int status = 0;

private:
    QNetworkAccessManager m_network;
    Change m_change;
};
