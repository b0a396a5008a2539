#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// One value of an IMAP response: an atom (numbers and words, with a bracketed
// section such as BODY[HEADER]<0> kept whole), a string (quoted or literal),
// NIL, or a parenthesised list.
struct ImapValue {
    enum class Kind { Atom, String, Nil, List };
    Kind kind = Kind::Nil;
    QByteArray text;        // atom or string
    QList<ImapValue> items; // list

    bool isAtom(const char* word) const;
    // The value after the atom key in a list of key-value pairs ("UID 12
    // BODY[HEADER]<0> {..}"); keys are compared without letter case and
    // without a partial "<n>" suffix.
    const ImapValue* valueOf(const QByteArray& key) const;

    // The values of one response in wire form, literals inline. Nothing
    // when it is malformed.
    static std::optional<QList<ImapValue>> parse(const QByteArray& wire);
};
