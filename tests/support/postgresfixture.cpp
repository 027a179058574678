/*
 * Runs a throwaway PostgreSQL cluster for tests by driving the installed command-line tools as
 * child processes. start() builds the folder, cluster, certificate and server in that order, and
 * what the other methods use, above all the folder and the port, comes from it, so it has to
 * succeed first. The tools report through run(), where an empty string means success and other
 * text is the failure, and callers pass that convention on. pause() and resume() stop and relaunch
 * the same cluster, while the destructor stops it and deletes the folder.
 */
#include "postgresfixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>

#include <unistd.h>

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// Binding to port 0 lets the system pick an unused port. The probe closes on return, so another
// process can take the port before the server does; start() therefore retries with a new one. 0
// means that no port could be had.
int freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

PostgresServer::~PostgresServer() {
    stop();
}

// Needs the folder that start() makes, so it can't be called before start() or after stop().
QString PostgresServer::certificate() const {
    return m_folder->filePath(QStringLiteral("server.crt"));
}

// Runs a program as the server's user; answers its output when it fails.
QString PostgresServer::run(const QString& program, const QStringList& arguments) const {
    QProcess process;
    // Error output is merged in so that the text returned on failure holds what the tool
    // complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_folder->path());
    // The "--" ends runuser's own options, so the program's arguments reach the program untouched.
    if (m_asNobody)
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                  QStringLiteral("--"), program} +
                          arguments);
    else
        process.start(program, arguments);
    // A program that can't be started, runs past two minutes, crashes or exits with a non-zero
    // code counts as failed.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + process.errorString() + QLatin1Char('\n') +
               QString::fromLocal8Bit(process.readAll());
    return {};
}

QString PostgresServer::start() {
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid())
        return QStringLiteral("no temporary folder");
    if (!QFile::exists(kBin + QStringLiteral("initdb")))
        return QStringLiteral("PostgreSQL 15 is not installed (package postgresql-15)");
    // Set before the first run(), which reads it to choose the user for this and every later
    // command.
    m_asNobody = geteuid() == 0;
    const QString folder = m_folder->path();
    if (m_asNobody) {
        // The server's user must reach its folder.
        QFile::setPermissions(folder,
                              QFile::permissions(folder) | QFile::ExeOther | QFile::ReadOther);
        if (QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody"), folder}) != 0)
            return QStringLiteral("chown of the cluster folder failed");
    }
    QFile passwordFile(m_folder->filePath(QStringLiteral("password")));
    if (!passwordFile.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the password file");
    // initdb takes the password from the first line of this file, and runs as the server's user,
    // hence the change of owner below.
    passwordFile.write(password().toUtf8() + '\n');
    passwordFile.close();
    if (m_asNobody)
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("nobody"), passwordFile.fileName()});

    QString failed =
        run(kBin + QStringLiteral("initdb"),
            {QStringLiteral("-D"), m_folder->filePath(QStringLiteral("data")), QStringLiteral("-U"),
             user(), QStringLiteral("--auth=scram-sha-256"),
             QStringLiteral("--pwfile=") + passwordFile.fileName(), QStringLiteral("-E"),
             QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")});
    if (!failed.isEmpty())
        return failed;
    // Going through run() makes the server's user the owner of the key, as PostgreSQL refuses a
    // private key that belongs to another ordinary user.
    failed = run(QStringLiteral("openssl"),
                 {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                  QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                  QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                  QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost"),
                  QStringLiteral("-keyout"), m_folder->filePath(QStringLiteral("server.key")),
                  QStringLiteral("-out"), certificate()});
    if (!failed.isEmpty())
        return failed;

    // Up to five ports are tried; m_port keeps the one that worked, and the last failure is
    // returned if none did.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freePort();
        failed = launch();
        if (failed.isEmpty())
            break;
    }
    if (!failed.isEmpty())
        return failed;
    m_started = true;

    // Stops the server and removes its folder should this process die
    // without its destructor (a crash, a timeout's kill).
    const QString stopCommand = (m_asNobody ? QStringLiteral("runuser -u nobody -- ") : QString()) +
                                kBin +
                                QStringLiteral("pg_ctl stop -m immediate -D '%1/data'").arg(folder);
    // The shell is detached so that it outlives this process, and polls its id once a second.
    // After a normal stop() the data folder is gone, so it exits without doing anything.
    QProcess::startDetached(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; "
                        "[ -d '%2/data' ] && { %3; rm -rf '%2'; } >/dev/null 2>&1")
             .arg(QCoreApplication::applicationPid())
             .arg(folder, stopCommand)});
    return {};
}

QString PostgresServer::launch() const {
    // The Unix socket goes into the temporary folder, because the default socket directory may not
    // be writable for this user. Syncing to disk is off since the cluster is never kept.
    const QString options =
        QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c ssl=on"
                       " -c ssl_cert_file=%3 -c ssl_key_file=%4 -c fsync=off")
            .arg(m_port)
            .arg(m_folder->path(), certificate(), m_folder->filePath(QStringLiteral("server.key")));
    const QString failed =
        run(kBin + QStringLiteral("pg_ctl"),
            {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-D"),
             m_folder->filePath(QStringLiteral("data")), QStringLiteral("-l"),
             m_folder->filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options});
    if (failed.isEmpty())
        return {};
    // pg_ctl itself says little about why a server didn't start; the reason is in the server's
    // log.
    QFile log(m_folder->filePath(QStringLiteral("server.log")));
    log.open(QIODevice::ReadOnly);
    return failed + QString::fromLocal8Bit(log.readAll());
}

QString PostgresServer::pause() {
    if (!m_started)
        return QStringLiteral("the server is not running");
    const QString failed = run(kBin + QStringLiteral("pg_ctl"),
                               {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"),
                                QStringLiteral("fast"), QStringLiteral("-D"),
                                m_folder->filePath(QStringLiteral("data"))});
    // m_started stays true while paused; m_paused alone keeps stop() from stopping a server that
    // is already down.
    if (failed.isEmpty())
        m_paused = true;
    return failed;
}

QString PostgresServer::resume() {
    if (!m_paused)
        return QStringLiteral("the server was not paused");
    const QString failed = launch();
    if (failed.isEmpty())
        m_paused = false;
    return failed;
}

// On an object that was never started this skips run(), which would need the folder. An immediate
// shutdown is enough because the data is deleted right after.
void PostgresServer::stop() {
    if (m_started && !m_paused)
        run(kBin + QStringLiteral("pg_ctl"),
            {QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate"),
             QStringLiteral("-D"), m_folder->filePath(QStringLiteral("data"))});
    m_started = false;
    m_folder.reset();
}

QString PostgresServer::execute(const QString& database, const QString& statement) const {
    // A unique name keeps this connection from replacing another one registered in the process.
    const QString name = QStringLiteral("postgres-fixture-") + QUuid::createUuid().toString();
    QString failure;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        connection.setHostName(QStringLiteral("127.0.0.1"));
        connection.setPort(m_port);
        connection.setUserName(user());
        connection.setPassword(password());
        connection.setDatabaseName(database);
        if (!connection.open()) {
            failure = connection.lastError().text();
        } else {
            QSqlQuery query(connection);
            if (!query.exec(statement))
                failure = query.lastError().text();
        }
        connection.close();
    }
    // The connection and query objects must be destroyed first, which the block above ensures;
    // otherwise Qt warns that the connection is still in use.
    QSqlDatabase::removeDatabase(name);
    return failure;
}

QString PostgresServer::listAddress(const QString& database) const {
    return QStringLiteral("postgresql://%1@localhost:%2/%3").arg(user()).arg(m_port).arg(database);
}

// Connects to the "postgres" database that initdb creates. The name goes in unquoted, so it must
// be a plain identifier, and PostgreSQL folds it to lower case: Watch creates watch.
QString PostgresServer::createDatabase(const QString& name) const {
    return execute(QStringLiteral("postgres"),
                   QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(name, user()));
}

void PostgresServer::useFromThisProcess() const {
    qputenv("PGSSLROOTCERT", certificate().toLocal8Bit());
    // Pointing at a missing file, rather than unsetting the variable, keeps libpq from falling
    // back to the password file in the home directory.
    qputenv("PGPASSFILE", "/nonexistent");
    qunsetenv("PGPASSWORD");
    qputenv("ZELMORA_WATCH_DATABASE_PASSWORD", password().toUtf8());
}
