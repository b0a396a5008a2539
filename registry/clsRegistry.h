#pragma once

#include <QStringList>
#include <QVariant>

#include <cstdint>

// A small class over the registry. The caller says what it addresses (the
// root ClassKey, the key path SectionKey, the value name ValueKey and the
// value type ValueType) and then reads or writes Value, creates the key or
// lists its subkeys. Every call opens the key it needs and closes it again.
//
// Values travel as QVariant: invalid (empty), QString (text; a multi-string
// keeps the zero characters between its strings), int (32-bit), short
// (16-bit) or QByteArray (bytes).
//
// Failures raise RegistryError (see there) with these numbers:
//   26001                  key not created or opened, binary data that is
//                          not bytes, a key or value not deleted
//   kErrSetValue           the registry refused a value, or ValueType is one
//                          that cannot be written (0x800469A9)
//   kErrEnumerateSections  listing subkeys failed unexpectedly (0x800469AA)
class clsRegistry {
public:
    static constexpr std::int32_t kErrRegistry = 26001;
    static constexpr std::int32_t kErrSetValue = static_cast<std::int32_t>(0x800469A9u);
    static constexpr std::int32_t kErrEnumerateSections = static_cast<std::int32_t>(0x800469AAu);

    // True when the addressed key opens for reading.
    bool KeyExists() const;
    // Creates the addressed key, or opens it when it exists; true.
    bool CreateKey();
    // Deletes the addressed key; true.
    bool DeleteKey();
    // Deletes the value ValueKey of the addressed key; true.
    bool DeleteValue();

    // The addressed value converted by its stored type (which ValueType then
    // holds), or a copy of Default when it cannot be read. REG_EXPAND_SZ
    // comes back expanded, REG_DWORD_BIG_ENDIAN in the right byte order.
    QVariant Value();
    // Stores vValue by ValueType, creating the key when it does not exist. A
    // text holding "%" and another "%" at least two characters later is
    // stored as REG_EXPAND_SZ, any other text as REG_SZ; a non-integer for
    // REG_DWORD or REG_DWORD_BIG_ENDIAN is not stored and not reported.
    void setValue(const QVariant& vValue);

    // Names of the addressed key's values: element k (from 1) is
    // sKeyNames[k - 1]. True.
    bool EnumerateValues(QStringList& sKeyNames, std::int32_t& iKeyCount);
    // Names of the addressed key's direct subkeys in the registry's order:
    // element k (from 1) is sSect[k - 1]. A key that does not open lists
    // nothing. True.
    bool EnumerateSections(QStringList& sSect, std::int32_t& iSectCount);

    // Registers a file type for an executable under HKEY_CLASSES_ROOT and
    // again under HKEY_LOCAL_MACHINE\SOFTWARE\Classes: the extension key, the
    // class key with its description, the open verb and the optional print,
    // new and install ("add") verbs with their commands, and the icon.
    void CreateEXEAssociation(
        const QString& sExePath, const QString& sClassName, const QString& sClassDescription,
        const QString& sAssociation, const QString& sOpenMenuText = QStringLiteral("&Open"),
        bool bSupportPrint = false, const QString& sPrintMenuText = QStringLiteral("&Print"),
        bool bSupportNew = false, const QString& sNewMenuText = QStringLiteral("&New"),
        bool bSupportInstall = false, const QString& sInstallMenuText = QString(),
        std::int32_t lDefaultIconIndex = -1);
    // Adds verbs to a registered class, vItems taken three at a time as
    // name, menu text and command.
    void CreateAdditionalEXEAssociations(const QString& sClassName, const QVariantList& vItems);

    std::int32_t ValueType() const { return m_valueType; }
    void setValueType(std::int32_t eValueType) { m_valueType = eValueType; }
    std::int32_t ClassKey() const { return m_classKey; }
    void setClassKey(std::int32_t eKey) { m_classKey = eKey; }
    QString SectionKey() const { return m_sectionKey; }
    void setSectionKey(const QString& sSectionKey) { m_sectionKey = sSectionKey; }
    QString ValueKey() const { return m_valueKey; }
    void setValueKey(const QString& sValueKey) { m_valueKey = sValueKey; }
    QVariant Default() const { return m_default; }
    void setDefault(const QVariant& vDefault) { m_default = vDefault; }

private:
    static std::int32_t ReverseByteOrder(std::int32_t value);
    static QString ExpandEnvironmentText(const QString& text);
    QString WriteFailure(const QVariant& vValue) const;
    void WriteAssociationText(const QString& section, const QString& text);

    std::int32_t m_classKey = 0;
    QString m_sectionKey;
    QString m_valueKey;
    std::int32_t m_valueType = 0;
    QVariant m_default;
};
