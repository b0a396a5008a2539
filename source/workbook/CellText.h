#pragma once

#include <QString>

#include <string_view>

// A cell's value as the text the sendout works with, the same whatever the
// user's locale: text as it is, whole numbers without a decimal part, other
// numbers with up to 15 significant digits, dates and times in ISO 8601 (a
// date alone when its time is midnight), TRUE and FALSE.
namespace CellText {

// What a number format makes of a number.
enum class Shape {
    Number,
    Date,     // a date, with its time where it is not midnight
    Time,     // a time of day
    Duration, // elapsed hours, minutes and seconds ([h]:mm:ss)
};

QString number(double value);
QString boolean(bool value);

// A serial number of the 1900 (or 1904) date system in the given shape; the
// plain number when it names no day from year 1 to 9999.
QString serial(double value, Shape shape, bool from1904);

// An ISO 8601 date, or date and time, without the time at midnight; the text
// itself when it is not one.
QString isoDate(std::string_view text);
// An ISO 8601 duration (PT13H45M10S) as hours, minutes and seconds
// ("13:45:10"); the text itself when it is not one.
QString duration(std::string_view text);

// Text of an .xlsx cell: UTF-8, with the _xHHHH_ escapes of characters that
// XML cannot hold decoded.
QString xlsxText(std::string_view utf8);

// The shape of a number format code of an .xlsx workbook.
Shape shapeOfFormat(std::string_view code);
// The shape of a built-in number format of an .xlsx workbook.
Shape shapeOfBuiltInFormat(int id);

} // namespace CellText
