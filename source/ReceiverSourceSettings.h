#pragma once

#include <QString>

// The mail receiver source as page 1 describes it: one value that the
// previews and the sendout read from, taken from the page's controls afresh
// at each use and saved nowhere. The separators are held expanded from their
// notation, as the page change expands them before any work.
struct ReceiverSourceSettings {
    // A file whose content is a workbook is a Spreadsheet, any other a
    // TextFile.
    enum class Kind { TextFile, DataSource, Spreadsheet };

    Kind kind = Kind::DataSource;

    // A separated text file, or a workbook (which has no separators).
    QString fileName;
    QString rowSeparator;
    QString columnSeparator;
    bool firstRowHoldsNames = false;
    // The workbook's sheet that is read; empty for its first visible sheet.
    QString sheetName;

    // A data source and the one statement run on it.
    QString connectionString;
    QString statement;

    static ReceiverSourceSettings textFile(QString fileName, QString rowSeparator,
                                           QString columnSeparator, bool firstRowHoldsNames);
    static ReceiverSourceSettings dataSource(QString connectionString, QString statement);
    static ReceiverSourceSettings spreadsheet(QString fileName, QString sheetName,
                                              bool firstRowHoldsNames);

    // Every field the kind needs holds something.
    bool fieldsFilled() const;
    // The folder that file names in the source's cells are relative to: the
    // text file's or the workbook's own; none for a data source, whose names
    // must be full paths.
    QString folder() const;
};
