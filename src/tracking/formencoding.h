#pragma once

#include <QByteArray>
#include <QStringList>

// The body of a form post: each "name=value" line split at its first "=",
// name and value encoded separately (space as "+", letters, digits and
// "*-._" kept, every other character as its UTF-8 bytes in upper-case %XX),
// joined with "&". A line without "=" is a name alone and goes out without "=".
QByteArray EncodeFormFields(const QStringList& fields);

// One name or value encoded as above.
QByteArray EncodeFormComponent(const QString& text);
