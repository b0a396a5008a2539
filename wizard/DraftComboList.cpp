#include "wizard/DraftComboList.h"

#include <QComboBox>
#include <QVariant>

int DraftComboList::ListCount() const {
    return m_combo.count();
}

int DraftComboList::ListIndex() const {
    return m_combo.currentIndex();
}

void DraftComboList::SetListIndex(int index) {
    m_combo.setCurrentIndex(index);
}

QString DraftComboList::Text() const {
    return m_combo.currentIndex() < 0 ? QString() : m_combo.currentText();
}

QString DraftComboList::Tag() const {
    return m_combo.property(kTagProperty).toString();
}

void DraftComboList::Clear() {
    m_combo.setProperty(kTagProperty, QString());
    m_combo.clear();
}

void DraftComboList::Append(const QString& subject, const QString& entryId) {
    // A drop-down selects its first entry by itself; the list only ever has
    // the selection it is given.
    const int selected = m_combo.currentIndex();
    m_combo.addItem(subject);
    m_combo.setProperty(kTagProperty, Tag() + entryId + QLatin1Char(';'));
    m_combo.setCurrentIndex(selected);
}
