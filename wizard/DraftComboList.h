#pragma once

#include "letter/DraftList.h"

class QComboBox;

// The draft list as page 3 shows it: a pick-only drop-down of subjects, with
// the entry ids kept beside it in the drop-down's "Tag" property.
class DraftComboList : public DraftList {
public:
    static constexpr const char* kTagProperty = "Tag";

    explicit DraftComboList(QComboBox& combo) : m_combo(combo) {}

    int ListCount() const override;
    int ListIndex() const override;
    void SetListIndex(int index) override;
    QString Text() const override;
    QString Tag() const override;
    void Clear() override;
    void Append(const QString& subject, const QString& entryId) override;

private:
    QComboBox& m_combo;
};
