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
        ChunkedEndless,        // no length announced; GET sends chunks without end
        Trickle,               // GET sends the body at the trickle rate (setTrickleRate)
        HugeLength,            // HEAD and GET announce 10^12 bytes; GET sends without end
    };

    // A version file announcing version with count additional file names
    // after its two lines: "extra-1.dat", "extra-2.dat", ...
    static QByteArray VersionFileWithNames(const QString& version, int count);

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
    // Bytes per second of a Trickle body, sent in pieces of a tenth of a
    // second; 5 unless set.
    void setTrickleRate(qint64 bytesPerSecond);
    // Body bytes sent so far for name by GET, counted where the double can
    // (Trickle, HugeLength, ChunkedEndless); 0 otherwise.
    qint64 bytesSent(const QString& name) const;

    QList<Request> requests() const;
    QList<Request> requestsFor(const QString& name) const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
