#include "platform/mail/delivery/PasswordSource.h"

#include <QProcess>
#include <QTest>

namespace {

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value, bool set = true)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        set ? qputenv(name, value) : qunsetenv(name);
    }
    ~ScopedEnv() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

SmtpAccount account(const QString& user, const QString& host = QStringLiteral("smtp.example.org")) {
    SmtpAccount a;
    a.host = host;
    a.user = user;
    return a;
}

} // namespace

class tst_PasswordSource : public QObject {
    Q_OBJECT

private slots:
    void withoutSessionBus();
    void sessionBusWithoutSecretService();
};

void tst_PasswordSource::withoutSessionBus() {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/letterloom-bus");
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray(), false);
    QVERIFY(!PasswordSource::sessionBusAvailable());

    PasswordSource source;
    {
        ScopedEnv none(PasswordSource::kEnvironmentVariable, QByteArray(), false);
        QCOMPARE(source.lookup(account("ann")), std::nullopt);
        source.remember(account("ann"), QStringLiteral("typed"));
        QCOMPARE(source.lookup(account("ann")), std::optional<QString>("typed"));
        // Kept per user and server.
        QCOMPARE(source.lookup(account("bob")), std::nullopt);
        QCOMPARE(source.lookup(account("ann", "other.example.org")), std::nullopt);
    }
    {
        ScopedEnv env(PasswordSource::kEnvironmentVariable, "from-env");
        QCOMPARE(source.lookup(account("bob")), std::optional<QString>("from-env"));
    }
    source.forget(account("ann"));
    ScopedEnv none(PasswordSource::kEnvironmentVariable, QByteArray(), false);
    QCOMPARE(source.lookup(account("ann")), std::nullopt);
}

void tst_PasswordSource::sessionBusWithoutSecretService() {
    // A real session bus on which no secret service is registered: the
    // lookup gives up quickly and the next source answers.
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!bus.waitForStarted(5000))
        QSKIP("dbus-daemon is not installed");
    QVERIFY(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    ScopedEnv busAddress("DBUS_SESSION_BUS_ADDRESS", address);
    QVERIFY(PasswordSource::sessionBusAvailable());

    PasswordSource source;
    {
        ScopedEnv env(PasswordSource::kEnvironmentVariable, "from-env");
        QCOMPARE(source.lookup(account("ann")), std::optional<QString>("from-env"));
    }
    ScopedEnv none(PasswordSource::kEnvironmentVariable, QByteArray(), false);
    QCOMPARE(source.lookup(account("ann")), std::nullopt);
    bus.terminate();
    bus.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(tst_PasswordSource)
#include "tst_PasswordSource.moc"
