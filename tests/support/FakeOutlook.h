#pragma once

#include "letter/Outlook.h"

// A mail application that reports a chosen version and can fail to show its
// Inbox: for the start-up checks that must refuse a wrong or broken one.
class FakeOutlook : public outlook::Application {
public:
    explicit FakeOutlook(QString version = QStringLiteral("9.0.0.3821"), bool inboxShows = true)
        : m_version(std::move(version)), m_inboxShows(inboxShows) {}

    QString Version() const override { return m_version; }
    std::shared_ptr<outlook::NameSpace> GetNamespace(const QString& type) override;

    int inboxDisplays = 0;

private:
    QString m_version;
    bool m_inboxShows;
};
