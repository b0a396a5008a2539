#pragma once

#include "letter/Outlook.h"

#include <memory>

// Passes every call on to a real mail application, except the failures a
// test asks for.
class FlakyOutlook : public outlook::Application {
public:
    struct Faults {
        int failDraftAt = 0;             // fetching this position of the Drafts folder fails
        bool lookupFindsNothing = false; // GetItemFromID gives no item
    };

    FlakyOutlook(std::shared_ptr<outlook::Application> real, Faults faults)
        : m_real(std::move(real)), m_faults(faults) {}

    QString Version() const override { return m_real->Version(); }
    std::shared_ptr<outlook::NameSpace> GetNamespace(const QString& type) override;

private:
    std::shared_ptr<outlook::Application> m_real;
    Faults m_faults;
};
