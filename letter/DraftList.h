#pragma once

#include <QString>

#include <optional>

// The drafts offered for the sendout: a pick-only list of subjects in the
// order of the Drafts folder and, beside it, a tag holding their entry ids,
// each followed by ";". Entry k of the list and piece k of the tag (cut at
// ";") always belong to the same draft: both grow together, one draft at a
// time, and are emptied together.
class DraftList {
public:
    virtual ~DraftList() = default;

    virtual int ListCount() const = 0;
    // The selected entry from 0, or -1 when none is selected.
    virtual int ListIndex() const = 0;
    virtual void SetListIndex(int index) = 0;
    // The selected entry's subject; empty when none is selected.
    virtual QString Text() const = 0;
    virtual QString Tag() const = 0;

    // Empties the list and the tag; nothing is selected afterwards.
    virtual void Clear() = 0;
    // Adds a draft as the last entry without changing the selection.
    virtual void Append(const QString& subject, const QString& entryId) = 0;

    // Piece index of the tag cut at ";", when the tag has one.
    static std::optional<QString> EntryIdAt(const QString& tag, int index);
    // The entry id of the selected draft; none when nothing is selected or
    // the tag holds no piece for it.
    std::optional<QString> SelectedEntryId() const;
};
