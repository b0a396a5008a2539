#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One root of the registry held in memory: a tree of keys, each with typed
// values kept byte for byte. Key and value names compare without regard to
// letter case and keep the case they were created with. Subkeys list in
// case-insensitive alphabetical order, values in the order they were added.
//
// The hive reads and writes the ".reg" export text ("Windows Registry Editor
// Version 5.00", "[key]" lines, "name"="text", dword:, hex:, hex(N):).
class RegistryHive {
public:
    struct Value {
        QString name; // empty: the key's unnamed value, "@" in the text
        std::uint32_t type = 0;
        QByteArray data;
    };

    struct Key {
        QString name;
        QString folded; // the name case-folded: the order and the identity of a key
        std::vector<std::unique_ptr<Key>> children; // sorted by folded name
        QList<Value> values;

        Key* child(const QString& name) const;
        Key* addChild(const QString& name);
        const Value* value(const QString& name) const;
        void setValue(const QString& name, std::uint32_t type, const QByteArray& data);
        bool removeValue(const QString& name);
        bool removeChild(const QString& name);
        QStringList childNames() const;
    };

    // Why a text did not parse: the 1-based line and what was wrong there.
    struct ParseError {
        int line = 0;
        QString message;
    };

    explicit RegistryHive(QString rootName);
    RegistryHive(const RegistryHive&) = delete;
    RegistryHive& operator=(const RegistryHive&) = delete;
    RegistryHive(RegistryHive&&) = default;
    RegistryHive& operator=(RegistryHive&&) = default;

    const QString& rootName() const { return m_rootName; }
    Key& root() { return *m_root; }
    const Key& root() const { return *m_root; }

    // The key at the given parts below the root, or null.
    Key* find(const QStringList& parts) const;
    // The key at the given parts, made with its missing parents when absent.
    Key* create(const QStringList& parts);

    // Reads a hive from file bytes: UTF-8 (with or without its byte-order
    // mark) or UTF-16LE with its byte-order mark, as registry editors export.
    // In a UTF-16 file the hex(1), hex(2) and hex(7) data is UTF-16 text too;
    // it is turned into the 8-bit form the program reads. Every key line must
    // name this hive's root.
    static std::optional<RegistryHive> parse(const QString& rootName, const QByteArray& bytes,
                                             ParseError* error = nullptr);
    // The hive as UTF-8 ".reg" text; parse() of it gives the same hive.
    QByteArray serialize() const;

private:
    QString m_rootName;
    std::unique_ptr<Key> m_root;
};
