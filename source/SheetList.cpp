#include "source/SheetList.h"

#include "source/workbook/WorkbookError.h"

SheetList SheetList::read(const QString& path, const std::atomic<bool>* stop) {
    SheetList list;
    if (path.isEmpty() || !Workbook::recognise(path))
        return list;
    list.workbook = true;
    try {
        list.sheets = Workbook::open(path, stop)->sheets();
        if (list.sheets.isEmpty())
            list.problem = QStringLiteral("The workbook holds no sheet with cells.");
    } catch (const WorkbookError& error) {
        list.problem = error.message();
    }
    return list;
}
