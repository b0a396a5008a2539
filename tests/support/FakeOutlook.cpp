#include "FakeOutlook.h"

namespace {

class FakeInbox : public outlook::MAPIFolder {
public:
    FakeInbox(FakeOutlook& owner, bool shows) : m_owner(owner), m_shows(shows) {}
    std::shared_ptr<outlook::ItemCollection> Items() override {
        throw outlook::Error("no items in the fake folder");
    }
    void Display() override {
        if (!m_shows)
            throw outlook::Error("the folder cannot be shown");
        ++m_owner.inboxDisplays;
    }

private:
    FakeOutlook& m_owner;
    bool m_shows;
};

class FakeNameSpace : public outlook::NameSpace {
public:
    FakeNameSpace(FakeOutlook& owner, bool shows) : m_owner(owner), m_shows(shows) {}
    std::shared_ptr<outlook::MAPIFolder> GetDefaultFolder(qint16 folder) override {
        if (folder != outlook::olFolderInbox)
            throw outlook::Error("only the Inbox exists in the fake");
        return std::make_shared<FakeInbox>(m_owner, m_shows);
    }
    std::shared_ptr<outlook::MailItem> GetItemFromID(const QString&) override {
        throw outlook::Error("no items in the fake");
    }

private:
    FakeOutlook& m_owner;
    bool m_shows;
};

} // namespace

std::shared_ptr<outlook::NameSpace> FakeOutlook::GetNamespace(const QString& type) {
    if (type.compare(QLatin1String("MAPI"), Qt::CaseInsensitive) != 0)
        throw outlook::Error("unknown namespace");
    return std::make_shared<FakeNameSpace>(*this, m_inboxShows);
}
