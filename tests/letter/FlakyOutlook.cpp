#include "FlakyOutlook.h"

namespace {

class FlakyItems : public outlook::ItemCollection {
public:
    FlakyItems(std::shared_ptr<outlook::ItemCollection> real, int failAt)
        : m_real(std::move(real)), m_failAt(failAt) {}
    int Count() const override { return m_real->Count(); }
    std::shared_ptr<outlook::MailItem> Item(int index) override {
        if (index == m_failAt)
            throw outlook::Error("the item could not be read");
        return m_real->Item(index);
    }
    std::shared_ptr<outlook::MailItem> Add() override { return m_real->Add(); }

private:
    std::shared_ptr<outlook::ItemCollection> m_real;
    int m_failAt;
};

class FlakyFolder : public outlook::MAPIFolder {
public:
    FlakyFolder(std::shared_ptr<outlook::MAPIFolder> real, int failAt)
        : m_real(std::move(real)), m_failAt(failAt) {}
    std::shared_ptr<outlook::ItemCollection> Items() override {
        return std::make_shared<FlakyItems>(m_real->Items(), m_failAt);
    }
    void Display() override { m_real->Display(); }

private:
    std::shared_ptr<outlook::MAPIFolder> m_real;
    int m_failAt;
};

class FlakyNameSpace : public outlook::NameSpace {
public:
    FlakyNameSpace(std::shared_ptr<outlook::NameSpace> real, FlakyOutlook::Faults faults)
        : m_real(std::move(real)), m_faults(faults) {}
    std::shared_ptr<outlook::MAPIFolder> GetDefaultFolder(qint16 folder) override {
        auto real = m_real->GetDefaultFolder(folder);
        if (folder == outlook::olFolderDrafts && m_faults.failDraftAt > 0)
            return std::make_shared<FlakyFolder>(real, m_faults.failDraftAt);
        return real;
    }
    std::shared_ptr<outlook::MailItem> GetItemFromID(const QString& entryId) override {
        if (m_faults.lookupFindsNothing)
            return nullptr;
        return m_real->GetItemFromID(entryId);
    }

private:
    std::shared_ptr<outlook::NameSpace> m_real;
    FlakyOutlook::Faults m_faults;
};

} // namespace

std::shared_ptr<outlook::NameSpace> FlakyOutlook::GetNamespace(const QString& type) {
    return std::make_shared<FlakyNameSpace>(m_real->GetNamespace(type), m_faults);
}
