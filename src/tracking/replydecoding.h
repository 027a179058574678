#pragma once

#include <QByteArray>
#include <QString>

// Decodes a reply body: an HTML reply's meta http-equiv Content-Type charset
// first, then the charset of the Content-Type header, else one character per
// byte (ISO 8859-1). A charset the decoder does not know counts as none.
QString DecodeReply(const QByteArray& body, const QByteArray& contentTypeHeader);

// The charset parameter of a Content-Type value ("" when it names none).
QByteArray CharsetOfContentType(const QByteArray& contentType);

// The charset named by the first meta http-equiv="Content-Type" element in
// the head of an HTML page ("" when there is none). Reads only the head.
QByteArray MetaCharsetOfPage(const QByteArray& body);
