#pragma once

#include <QString>

// The mail receiver source as page 1 describes it: one value that the
// previews and the sendout read from, taken from the page's controls afresh
// at each use and saved nowhere. The separators are held expanded from their
// notation, as the page change expands them before any work.
struct ReceiverSourceSettings {
    enum class Kind { TextFile, DataSource };

    Kind kind = Kind::DataSource;

    // A separated text file.
    QString fileName;
    QString rowSeparator;
    QString columnSeparator;
    bool firstRowHoldsNames = false;

    // A data source and the one statement run on it.
    QString connectionString;
    QString statement;

    static ReceiverSourceSettings textFile(QString fileName, QString rowSeparator,
                                           QString columnSeparator, bool firstRowHoldsNames);
    static ReceiverSourceSettings dataSource(QString connectionString, QString statement);

    // Every field the kind needs holds something.
    bool fieldsFilled() const;
    // The folder that file names in the source's cells are relative to: the
    // text file's own; none for a data source, whose names must be full paths.
    QString folder() const;
};
