#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QXmlStreamAttributes>

#include <vector>

// An XML element read with its namespace resolved: looked up by namespace
// URI and local name, never by prefix, and in any order.
struct XmlElement {
    QString namespaceUri;
    QString name; // local name
    QXmlStreamAttributes attributes;
    QString text; // the element's own character data, trimmed
    std::vector<XmlElement> children;

    bool is(QStringView ns, QStringView localName) const {
        return namespaceUri == ns && name == localName;
    }
    // The first child of that name; null when there is none.
    const XmlElement* child(QStringView ns, QStringView localName) const;
    // Every child of that name, in document order.
    QList<const XmlElement*> childrenNamed(QStringView ns, QStringView localName) const;
    // The trimmed text of the first child of that name; empty when there is none.
    QString childText(QStringView ns, QStringView localName) const;
    // An attribute without namespace, trimmed; empty when there is none.
    QString attribute(QStringView localName) const;
};

// Reads a whole document (its encoding from its declaration or mark) into
// its root element. A document that is not well-formed, declares a DTD or
// nests deeper than the program ever needs throws Error.
XmlElement ReadXmlDocument(const QByteArray& document);
