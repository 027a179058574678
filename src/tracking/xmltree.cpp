/*
 * Reads an XML document into a tree of XmlElement values and answers lookups on it by namespace
 * and local name. ReadXmlDocument drives the stream reader to the root, and readElement then
 * recurses once per element, with one ReadBudget shared by the whole document. Limits and DTDs
 * throw at once, while syntax errors merely end the loops and are reported at the end of
 * ReadXmlDocument.
 */
#include "tracking/xmltree.h"

#include "common/error.h"

#include <QXmlStreamReader>

namespace {

// Far deeper than any answer of the service; bounds the recursion.
constexpr int kMaxDepth = 64;
// Far more than any answer of the service holds; a small compressed reply can
// otherwise unpack into millions of elements and exhaust the memory.
constexpr qsizetype kMaxElements = 100'000;
// Counted in UTF-16 units over the whole document, before trimming, so whitespace between elements
// uses it up as well.
constexpr qsizetype kMaxTextChars = 16 * 1024 * 1024;

struct ReadBudget {
    qsizetype elements = 0;
    qsizetype textChars = 0;
};

// Expects the reader to stand on the element's start tag and returns once its matching end tag is
// consumed, so the caller's loop goes on with the next sibling. The root has depth 1: level 64 is
// accepted and level 65 throws.
void readElement(QXmlStreamReader& reader, XmlElement& element, int depth, ReadBudget& budget) {
    if (depth > kMaxDepth)
        throw Error(
            QStringLiteral("The XML document nests deeper than %1 elements").arg(kMaxDepth));
    if (++budget.elements > kMaxElements)
        throw Error(
            QStringLiteral("The XML document holds more than %1 elements").arg(kMaxElements));
    element.namespaceUri = reader.namespaceUri().toString();
    element.name = reader.name().toString();
    // The reader's attribute list keeps a large spare capacity; copy only what is there.
    const QXmlStreamAttributes attributes = reader.attributes();
    if (!attributes.isEmpty()) {
        element.attributes = attributes;
        element.attributes.squeeze();
    }
    // On a syntax error or cut-off input the loop ends without an end tag, leaving a partly filled
    // element for ReadXmlDocument to reject.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            element.children.emplace_back();
            // The reference to back() stays valid during the call, since the recursion appends
            // only to the child's own vector.
            readElement(reader, element.children.back(), depth + 1, budget);
            break;
        case QXmlStreamReader::Characters:
            budget.textChars += reader.text().size();
            if (budget.textChars > kMaxTextChars)
                throw Error(QStringLiteral("The XML document holds more than %1 characters of text")
                                .arg(kMaxTextChars));
            // Text can arrive in several pieces, split by child elements or comments, so it is
            // joined here and trimmed only at the end tag; trimming each piece would lose inner
            // spaces.
            element.text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            element.text = element.text.trimmed();
            return;
        case QXmlStreamReader::DTD:
            throw Error(QStringLiteral("The XML document declares a DTD"));
        default:
            break;
        }
    }
}

} // namespace

// The pointer leads into this element's own children, so it must not outlive the tree or a change
// to that vector.
const XmlElement* XmlElement::child(QStringView ns, QStringView localName) const {
    for (const XmlElement& candidate : children)
        if (candidate.is(ns, localName))
            return &candidate;
    return nullptr;
}

QList<const XmlElement*> XmlElement::childrenNamed(QStringView ns, QStringView localName) const {
    QList<const XmlElement*> found;
    for (const XmlElement& candidate : children)
        if (candidate.is(ns, localName))
            found.append(&candidate);
    return found;
}

QString XmlElement::childText(QStringView ns, QStringView localName) const {
    const XmlElement* const found = child(ns, localName);
    // A missing child and a child without text look the same to the caller; use child() to tell
    // them apart.
    return found ? found->text : QString();
}

QString XmlElement::attribute(QStringView localName) const {
    // Attributes written with a prefix have a namespace and are passed over, even when the local
    // name matches.
    for (const QXmlStreamAttribute& candidate : attributes)
        if (candidate.namespaceUri().isEmpty() && candidate.name() == localName)
            return candidate.value().trimmed().toString();
    return {};
}

XmlElement ReadXmlDocument(const QByteArray& document) {
    QXmlStreamReader reader(document);
    XmlElement root;
    ReadBudget budget;
    bool haveRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            throw Error(QStringLiteral("The XML document declares a DTD"));
        if (token == QXmlStreamReader::StartElement) {
            readElement(reader, root, 1, budget);
            haveRoot = true;
        }
    }
    // Must precede the return: a broken document may already have set haveRoot with only part of
    // its tree read.
    if (reader.hasError())
        throw Error(QStringLiteral("The XML document is not well-formed: %1 (line %2, column %3)")
                        .arg(reader.errorString())
                        .arg(reader.lineNumber())
                        .arg(reader.columnNumber()));
    if (!haveRoot)
        throw Error(QStringLiteral("The XML document is empty"));
    return root;
}
