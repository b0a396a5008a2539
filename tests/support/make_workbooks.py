#!/usr/bin/python3
# Writes the workbooks the spreadsheet tests read into the folder given:
# the same receiver list as .xlsx (openpyxl) and .ods (odfpy), and the bad
# inputs the reader must refuse, made by hand where no library makes them.
import datetime
import io
import os
import re
import struct
import sys
import zipfile

from odf.opendocument import OpenDocumentSpreadsheet
from odf.office import Annotation
from odf.number import BooleanStyle
from odf.style import Style, TableProperties
from odf.table import CoveredTableCell, Table, TableCell, TableRow
from odf.text import LineBreak, P, S
from openpyxl import Workbook
from openpyxl.styles import Font

out = sys.argv[1]

HEADER = ["Name", "E-Mail", "Zahl", "Bruch", "Datum", "Zeitpunkt", "Uhrzeit", "Wahr",
          "Formel", "Text-Formel"]


def path(name):
    return os.path.join(out, name)


def rewrite_zip(source, target, change, method=zipfile.ZIP_DEFLATED):
    """Copies a zip, passing each entry's bytes through change(name, data)."""
    with zipfile.ZipFile(source) as src, zipfile.ZipFile(target, "w", method) as dst:
        for info in src.infolist():
            dst.writestr(info.filename, change(info.filename, src.read(info.filename)))


# The receiver list as .xlsx. openpyxl writes no formula results, so they are
# put into the sheet afterwards, as a spreadsheet program saves them.
def write_xlsx():
    book = Workbook()
    hidden = book.active
    hidden.title = "Versteckt"
    hidden.sheet_state = "hidden"
    hidden.append(["not", "this"])
    sheet = book.create_sheet("Kunden €")
    sheet.append(HEADER)
    sheet.append(["Zoë Ñandú", "zoe@example.org", 42, 0.1 + 0.2, datetime.date(2024, 2, 29),
                  datetime.datetime(2024, 2, 29, 13, 45, 10), datetime.time(13, 45, 10), True,
                  "=C2*2", None])
    sheet.append([])
    sheet.append(["Bo", "bo@example.org", -7, 1234567.891, datetime.date(1999, 12, 31),
                  datetime.datetime(2000, 1, 1, 0, 0, 1), datetime.time(0, 0, 0), False,
                  "=C4*0", None])
    sheet["A5"] = "merged"
    sheet.merge_cells("A5:B5")
    sheet["C5"] = "after"
    sheet.row_dimensions[4].hidden = True
    sheet.column_dimensions["D"].hidden = True
    # A formatted cell without a value far below: not a row.
    sheet["A40"].font = Font(bold=True)
    second = book.create_sheet("Zweites Blatt")
    second.append(["E-Mail"])
    second.append(["second@example.org"])
    book.save(path("plain.xlsx"))

    def results(name, data):
        if not name.endswith("sheet2.xml"):
            return data
        text = data.decode()
        # A formula with a text result in J2, and one with an empty result in J4.
        text = text.replace("<f>C2*2</f><v></v></c>",
                            '<f>C2*2</f><v>84</v></c>'
                            '<c r="J2" t="str"><f>A2&amp;"!"</f><v>Zoë Ñandú!</v></c>')
        text = text.replace("<f>C4*0</f><v></v></c>",
                            '<f>C4*0</f><v>0</v></c><c r="J4" t="str"><f>""</f><v></v></c>')
        return text.encode()

    rewrite_zip(path("plain.xlsx"), path("receivers.xlsx"), results)
    os.remove(path("plain.xlsx"))


def ods_cell(shown=None, **attributes):
    cell = TableCell(**attributes)
    if shown is not None:
        cell.addElement(P(text=shown))
    return cell


def write_ods():
    doc = OpenDocumentSpreadsheet()
    hide = Style(name="hidden", family="table")
    hide.addElement(TableProperties(display="false"))
    doc.automaticstyles.addElement(hide)

    def table(name, rows, **attributes):
        t = Table(name=name, **attributes)
        for cells in rows:
            row = TableRow() if not isinstance(cells, tuple) else TableRow(
                numberrowsrepeated=cells[1])
            for cell in (cells if not isinstance(cells, tuple) else cells[0]):
                row.addElement(cell)
            t.addElement(row)
        doc.spreadsheet.addElement(t)

    table("Versteckt", [[ods_cell("not", valuetype="string")]], stylename=hide)
    name = ods_cell(valuetype="string")
    name.addElement(P(text="Zoë Ñandú"))
    note = Annotation()
    note.addElement(P(text="a comment, not a value"))
    name.addElement(note)
    table("Kunden €", [
        [ods_cell(h, valuetype="string") for h in HEADER],
        [name, ods_cell("zoe@example.org", valuetype="string"),
         ods_cell("42", valuetype="float", value="42"),
         ods_cell("0.3", valuetype="float", value=repr(0.1 + 0.2)),
         ods_cell("29.02.24", valuetype="date", datevalue="2024-02-29"),
         ods_cell("x", valuetype="date", datevalue="2024-02-29T13:45:10"),
         ods_cell("13:45", valuetype="time", timevalue="PT13H45M10S"),
         ods_cell("TRUE", valuetype="boolean", booleanvalue="true"),
         ods_cell("84", valuetype="float", value="84", formula="of:=[.C2]*2"),
         ods_cell("Zoë Ñandú!", valuetype="string", stringvalue="Zoë Ñandú!",
                  formula='of:=[.A2]&"!"')],
        [ods_cell(numbercolumnsrepeated="1024")],
        [ods_cell("Bo", valuetype="string"), ods_cell("bo@example.org", valuetype="string"),
         ods_cell("-7", valuetype="float", value="-7"),
         ods_cell("1234567.891", valuetype="float", value="1234567.891"),
         ods_cell("31.12.99", valuetype="date", datevalue="1999-12-31T00:00:00"),
         ods_cell("x", valuetype="date", datevalue="2000-01-01T00:00:01"),
         ods_cell("0:00", valuetype="time", timevalue="PT0H0M0S"),
         ods_cell("FALSE", valuetype="boolean", booleanvalue="false"),
         ods_cell("0", valuetype="float", value="0", formula="of:=[.C4]*0"),
         ods_cell("", valuetype="string", stringvalue="", formula='of:=""')],
        [ods_cell("merged", valuetype="string", numbercolumnsspanned="2"), CoveredTableCell(),
         ods_cell("after", valuetype="string"), ods_cell(numbercolumnsrepeated="1021")],
        # Empty rows up to the sheet's last row, as spreadsheet programs save them.
        ([ods_cell(numbercolumnsrepeated="1024")], "1048571"),
    ])
    table("Zweites Blatt", [[ods_cell("E-Mail", valuetype="string")],
                            [ods_cell("second@example.org", valuetype="string")]])
    doc.save(path("receivers.ods"))


# Text the way spreadsheet programs keep it in an .ods: paragraphs, runs of
# spaces, line breaks; and repeated cells.
def write_ods_text():
    doc = OpenDocumentSpreadsheet()
    # Numbers shown as truth values, as spreadsheet programs keep them: a
    # cell style with a boolean data style, or the formula TRUE().
    doc.automaticstyles.addElement(BooleanStyle(name="N99"))
    truth = Style(name="truth", family="table-cell", datastylename="N99")
    doc.automaticstyles.addElement(truth)
    t = Table(name="Text")
    row = TableRow()
    cell = TableCell(valuetype="string")
    cell.addElement(P(text="first line"))
    second = P(text="a")
    second.addElement(S(c=3))
    second.addText("b")
    second.addElement(LineBreak())
    second.addText("c")
    cell.addElement(second)
    row.addElement(cell)
    row.addElement(ods_cell("twice", valuetype="string", numbercolumnsrepeated="2"))
    t.addElement(row)
    repeated = TableRow(numberrowsrepeated="2")
    repeated.addElement(ods_cell("again", valuetype="string"))
    t.addElement(repeated)
    numbers = TableRow()
    numbers.addElement(ods_cell("FALSE", valuetype="float", value="0", stylename=truth))
    numbers.addElement(ods_cell("WAHR", valuetype="float", value="1", formula="of:=TRUE()"))
    numbers.addElement(ods_cell("1", valuetype="float", value="1"))
    t.addElement(numbers)
    doc.spreadsheet.addElement(t)
    doc.save(path("text.ods"))


# The smallest package of one worksheet, written by hand, for what no
# library writes: shared strings with rich and phonetic runs, cells past the
# sheet's limits, document type declarations.
def raw_xlsx(name, sheet_data, strings=None, method=zipfile.ZIP_DEFLATED, prolog=""):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    parts = {
        "[Content_Types].xml":
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        "_rels/.rels":
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="r1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
            '</Relationships>' % rel,
        "xl/workbook.xml":
            '<workbook %s xmlns:r="%s"><sheets><sheet name="S" sheetId="1" r:id="s1"/>'
            '</sheets></workbook>' % (ns, rel),
        "xl/_rels/workbook.xml.rels":
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="s1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="s2" Type="%s/sharedStrings" Target="sharedStrings.xml"/>'
            '</Relationships>' % (rel, rel),
        "xl/worksheets/sheet1.xml":
            prolog + '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (ns, sheet_data),
    }
    if strings is not None:
        parts["xl/sharedStrings.xml"] = '<sst %s>%s</sst>' % (ns, strings)
    with zipfile.ZipFile(path(name), "w", method) as z:
        for part, text in parts.items():
            z.writestr(part, text)


def write_raw_workbooks():
    raw_xlsx("shared.xlsx",
             '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>'
             '<c r="C1" t="s"><v>2</v></c></row>'
             '<row r="2"><c r="A2" t="inlineStr"><is><t>inline</t></is></c>'
             '<c r="B2" t="b"><v>1</v></c><c r="C2" t="e"><v>#DIV/0!</v></c></row>',
             '<si><t>plain</t></si>'
             '<si><r><t>rich </t></r><r><rPr><b/></rPr><t>text</t></r>'
             '<rPh sb="0" eb="1"><t>phonetic</t></rPh></si>'
             '<si><t>line_x000D__x000A_break</t></si>')
    raw_xlsx("shared-index.xlsx", '<row r="1"><c r="A1" t="s"><v>5</v></c></row>',
             '<si><t>only one</t></si>')
    raw_xlsx("too-many-rows.xlsx", '<row r="1048577"><c r="A1048577"><v>1</v></c></row>')
    raw_xlsx("too-many-columns.xlsx", '<row r="1"><c r="XFE1"><v>1</v></c></row>')
    raw_xlsx("entities.xlsx", '<row r="1"><c r="A1" t="inlineStr"><is><t>&a;</t></is></c></row>',
             prolog='<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY a "aaaaaaaaaa">'
                    '<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>')
    # Ten megabytes of text in one cell, stored unpacked so that only the
    # cell's size is wrong with it.
    raw_xlsx("big-cell.xlsx",
             '<row r="1"><c r="A1" t="inlineStr"><is><t>%s</t></is></c></row>' % ("x" * 10_000_000),
             method=zipfile.ZIP_STORED)
    # Five megabytes of blanks pack to a few kilobytes: far beyond 100:1.
    raw_xlsx("bomb-ratio.xlsx", '<row r="1"><c r="A1"><v>1</v></c></row>' + " " * 5_000_000)

    # A directory that declares a part of 2 GB (no such part needs unpacking
    # to tell).
    raw_xlsx("bomb-size.xlsx", '<row r="1"><c r="A1"><v>1</v></c></row>')
    data = bytearray(open(path("bomb-size.xlsx"), "rb").read())
    name = b"xl/worksheets/sheet1.xml"
    at = data.rfind(name)
    header = data.rfind(b"PK\x01\x02", 0, at)
    struct.pack_into("<I", data, header + 24, 0x80000000)
    open(path("bomb-size.xlsx"), "wb").write(bytes(data))

    # An .ods whose rows pass the sheet's last row.
    doc = OpenDocumentSpreadsheet()
    t = Table(name="Long")
    row = TableRow(numberrowsrepeated="1048577")
    row.addElement(ods_cell("x", valuetype="string"))
    t.addElement(row)
    doc.spreadsheet.addElement(t)
    doc.save(path("too-many-rows.ods"))

    doc = OpenDocumentSpreadsheet()
    t = Table(name="Big")
    row = TableRow()
    row.addElement(ods_cell("y" * 10_000_000, valuetype="string"))
    t.addElement(row)
    doc.spreadsheet.addElement(t)
    doc.save(path("packed.ods"))
    rewrite_zip(path("packed.ods"), path("big-cell.ods"), lambda name, data: data,
                zipfile.ZIP_STORED)
    os.remove(path("packed.ods"))


# The old binary format, written by a library that writes it.
def write_xls():
    import xlwt
    book = xlwt.Workbook()
    book.add_sheet("Alt").write(0, 0, "old")
    book.save(path("legacy.xls"))


# A compound file holding the streams of an encrypted workbook (the
# container a spreadsheet program writes when a password is set). Only its
# directory matters to the reader; the streams are left empty.
def write_encrypted():
    free, end, fat_sector = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
    header = bytearray(512)
    header[0:8] = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<I", header, 0x2C, 1)         # FAT sectors
    struct.pack_into("<I", header, 0x30, 1)         # first directory sector
    struct.pack_into("<I", header, 0x38, 4096)      # mini stream cutoff
    struct.pack_into("<III", header, 0x3C, end, 0, end)  # mini FAT, count, first DIFAT
    struct.pack_into("<I", header, 0x48, 0)
    struct.pack_into("<I", header, 0x4C, 0)         # the FAT is sector 0
    for i in range(1, 109):
        struct.pack_into("<I", header, 0x4C + 4 * i, free)
    fat = bytearray(struct.pack("<II", fat_sector, end) + struct.pack("<I", free) * 126)

    def entry(name, kind, child=free):
        e = bytearray(128)
        encoded = (name + "\0").encode("utf-16-le")
        e[0:len(encoded)] = encoded
        struct.pack_into("<HBB", e, 64, len(encoded), kind, 1)
        struct.pack_into("<III", e, 68, free, free, child)
        struct.pack_into("<I", e, 116, end)
        return e

    directory = entry("Root Entry", 5, 1) + entry("EncryptionInfo", 2) + \
        entry("EncryptedPackage", 2) + bytes(128)
    open(path("encrypted.xlsx"), "wb").write(bytes(header + fat + directory))

    # An .ods whose manifest says its parts are encrypted.
    with zipfile.ZipFile(path("encrypted.ods"), "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet",
                   zipfile.ZIP_STORED)
        z.writestr("META-INF/manifest.xml",
                   '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:'
                   'manifest:1.0"><manifest:file-entry manifest:full-path="content.xml" '
                   'manifest:media-type="text/xml"><manifest:encryption-data '
                   'manifest:checksum-type="SHA1/1K" manifest:checksum="x"/>'
                   '</manifest:file-entry></manifest:manifest>')
        z.writestr("content.xml", os.urandom(256))


def write_damaged():
    whole = open(path("receivers.xlsx"), "rb").read()
    open(path("truncated.xlsx"), "wb").write(whole[:len(whole) // 2])
    # A byte changed inside the packed worksheet: its checksum fails.
    with zipfile.ZipFile(path("receivers.xlsx")) as z:
        info = z.getinfo("xl/worksheets/sheet2.xml")
    data = bytearray(whole)
    at = info.header_offset + 30 + len(info.filename) + len(info.extra) + info.compress_size // 2
    data[at] ^= 0x55
    open(path("corrupt.xlsx"), "wb").write(bytes(data))
    # The binary .xlsb package.
    with zipfile.ZipFile(path("binary.xlsb"), "w") as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("xl/workbook.bin", b"\x83\x01\x00")


# A list of `rows` receivers as list.xlsx and list.ods, as the wizard's
# tests send to: every seventh address is not one. With two sheets, the
# second ("Kopie") holds the same list.
def write_list(rows, sheets=1):
    header = ["FirstName", "LastName", "EMail", "Code"]
    records = []
    for i in range(rows):
        address = "reader%d@example.org" % i if i % 7 != 3 else "reader%d at example.org" % i
        records.append(["Fïrst%d" % i, "Last%d" % i, address, "<b>C-%d</b>" % i])
    names = ["Empfänger", "Kopie"][:sheets]
    book = Workbook()
    book.active.title = names[0]
    for name in names[1:]:
        book.create_sheet(name)
    for name in names:
        for record in [header] + records:
            book[name].append(record)
    book.save(path("list.xlsx"))
    doc = OpenDocumentSpreadsheet()
    for name in names:
        t = Table(name=name)
        for record in [header] + records:
            row = TableRow()
            for value in record:
                row.addElement(ods_cell(value, valuetype="string"))
            t.addElement(row)
        doc.spreadsheet.addElement(t)
    doc.save(path("list.ods"))


if len(sys.argv) > 3 and sys.argv[2] == "list":
    write_list(int(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    sys.exit(0)

write_xlsx()
write_ods()
write_ods_text()
write_raw_workbooks()
write_xls()
write_encrypted()
write_damaged()
