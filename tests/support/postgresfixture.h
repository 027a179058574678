#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A PostgreSQL 15 server of the test's own: a fresh cluster in a temporary
// folder on a free loopback port, a password login (scram-sha-256) and TLS
// with a certificate made for it (for the name localhost only, not
// 127.0.0.1). Run as "nobody" when the
// test runs as root, as the server refuses root. Stopped when this object
// goes, and by a watcher process when the test dies without that.
class PostgresServer {
public:
    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty on success, else what went wrong (with the server's log).
    QString start();
    // Points this process's connections at the server as its clients are:
    // its certificate trusted, its password in the environment, and no
    // password file or PGPASSWORD of the machine's in the way.
    void useFromThisProcess() const;

    static QString user() { return QStringLiteral("zelmora"); }
    static QString password() { return QStringLiteral("s3cret-for-test"); }
    int port() const { return m_port; }
    // The certificate the server shows; a client trusts it as its root
    // (PGSSLROOTCERT) to check the server with sslmode=verify-full.
    QString certificate() const;

    // Stops the server as an administrator would (every connection is told
    // and closed), keeping its cluster, then starts it again on the same
    // port; each answers empty on success.
    QString pause();
    QString resume();

    // The watch list setting's address of database on this server, as
    // user(), by the name its certificate holds.
    QString listAddress(const QString& database) const;

    // Makes an empty database owned by user(); empty on success.
    QString createDatabase(const QString& name) const;
    // Runs one statement on the database as user(); empty on success.
    QString execute(const QString& database, const QString& statement) const;

private:
    QString run(const QString& program, const QStringList& arguments) const;
    // Starts the server of the cluster on m_port; empty on success.
    QString launch() const;
    void stop();

    std::unique_ptr<QTemporaryDir> m_folder;
    int m_port = 0;
    bool m_started = false;
    bool m_paused = false;
    bool m_asNobody = false;
};
