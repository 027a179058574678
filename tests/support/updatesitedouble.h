#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// A double of the update site on loopback: serves files from memory, answers
// HEAD with the body's Content-Length, and misbehaves per file on demand. It
// records every request. Runs its own server thread on a free port.
class UpdateSiteDouble {
public:
    enum class Fault {
        None,
        NoContentLength,       // HEAD answers without a Content-Length
        WrongLength,           // HEAD announces one byte more than GET sends
        ShortLength,           // HEAD announces half of what GET sends
        NotFoundOnHead,        // HEAD answers 404, GET serves the file
        NotFoundOnGet,         // HEAD announces the file, GET answers 404
        NoAnswer,              // reads the request and never answers
        Stall,                 // GET sends half the body, then nothing
        RedirectLoop,          // every request redirects to the same file again
        Status500,             // 500 Internal Server Error on HEAD and GET
        Reset,                 // GET sends half the body, then the connection is reset
        RedirectToOtherScheme, // a redirect to an ftp: address
        ChunkedEndless,        // GET sends chunks without end (until the client gives up)
    };

    struct Request {
        QByteArray method;
        QString name;        // the file asked for, decoded
        QByteArray encoding; // the Accept-Encoding header as sent, null when absent
    };

    explicit UpdateSiteDouble(quint16 port = 0); // 0: any free port
    ~UpdateSiteDouble();
    UpdateSiteDouble(const UpdateSiteDouble&) = delete;
    UpdateSiteDouble& operator=(const UpdateSiteDouble&) = delete;

    quint16 port() const;
    QString url() const; // "http://127.0.0.1:PORT/", the value of UpdateSiteUrl

    // name is the file's name on the site (what follows the base URL, decoded).
    void setFile(const QString& name, const QByteArray& body);
    void removeFile(const QString& name);
    void setFault(const QString& name, Fault fault);
    // Serves every regular file of directory under its own name, as it is now.
    void setFilesFrom(const QString& directory);

    QList<Request> requests() const;
    QList<Request> requestsFor(const QString& name) const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
