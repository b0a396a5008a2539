// Items per second for what the sendout does per row (Copy, property
// writes, Send into the Outbox) with 8 KB HTML items, next to a plain SQLite
// loop that inserts the same rows one transaction each, with the same
// durability settings, in the same run. Prints the ratio (goal: at least 0.5).
//
//   bench_QueueMail [items per round] [rounds]

#include "letter/Outlook.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/store/MailStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString html8k() {
    QString html = QStringLiteral("<html><body><p>Dear [Name],</p>");
    while (html.size() < 8 * 1024 - 40)
        html += QStringLiteral("<p>We are glad to tell you about [Offer] this season.</p>");
    return html + QStringLiteral("</body></html>");
}

double componentRate(int count, const QString& html) {
    auto app = CreateObjectAs<outlook::Application>(QStringLiteral("Outlook.Application"));
    auto ns = app->GetNamespace(QStringLiteral("MAPI"));
    auto draft = ns->GetDefaultFolder(outlook::olFolderDrafts)->Items()->Add();
    draft->setSubject(QStringLiteral("Offer for [Name]"));
    draft->setHTMLBody(html);
    draft->Save();
    auto source = ns->GetItemFromID(draft->EntryID());
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        auto copy = source->Copy();
        copy->setTo(QStringLiteral("reader%1@example.org").arg(i));
        copy->setSubject(QStringLiteral("Offer for reader %1").arg(i));
        copy->setHTMLBody(QString(html).replace(QLatin1String("[Name]"), QString::number(i)));
        copy->Send();
    }
    return count * 1000.0 / std::max<qint64>(1, timer.elapsed());
}

double plainRate(int count, const QString& html, const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, entry_id TEXT UNIQUE,"
                 " folder INTEGER, ord INTEGER, subject TEXT, html_body TEXT, recipients TEXT,"
                 " created INTEGER, modified INTEGER);"
                 "CREATE INDEX IF NOT EXISTS by_folder ON items(folder, ord);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO items(entry_id, folder, ord, subject, html_body, recipients,"
                       " created, modified) VALUES(?, 4, ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    static int round = 0;
    ++round;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QByteArray::number(round) + '-' + QByteArray::number(i);
        const QByteArray subject = QStringLiteral("Offer for reader %1").arg(i).toUtf8();
        const QByteArray body =
            QString(html).replace(QLatin1String("[Name]"), QString::number(i)).toUtf8();
        const QByteArray to = QStringLiteral("reader%1@example.org").arg(i).toUtf8();
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, qint64(round) * count + i);
        sqlite3_bind_text(insert, 3, subject.constData(), int(subject.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, to.constData(), int(to.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 6, i);
        sqlite3_bind_int64(insert, 7, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    const double rate = count * 1000.0 / std::max<qint64>(1, timer.elapsed());
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return rate;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    // A home of its own, so the user's mailbox and registry are never touched.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("LETTERLOOM_REGISTRY_DIR", (home.path() + QStringLiteral("/registry")).toUtf8());
    MailComponentOptions options;
    options.deliver = false; // measure queueing only
    RegisterMailComponent(options);

    const QString html = html8k();
    std::vector<double> component, plain;
    for (int r = 0; r < rounds; ++r) {
        component.push_back(componentRate(count, html));
        plain.push_back(plainRate(count, html, home.filePath(QStringLiteral("plain.db"))));
        std::printf("round %d: component %.0f items/s, plain SQLite %.0f rows/s\n", r + 1,
                    component.back(), plain.back());
    }
    const double c = median(component), p = median(plain);
    std::printf("median: component %.0f items/s, plain SQLite %.0f rows/s, ratio %.2f (goal >= "
                "0.50), %d items of %lld bytes per round\n",
                c, p, c / p, count, static_cast<long long>(html.toUtf8().size()));
    return 0;
}
