// The history steps of the search: the number box's list and its file.

#include "gui/search/historyfile.h"
#include "gui/search/searchcontroller.h"
#include "gui/search/searchview.h"

#include <QFile>

// Without a file the list and the remembered encoding stay as they are.
void SearchController::LoadHistory() {
    if (!QFile::exists(m_historyPath))
        return;
    const QStringList entries = m_history.load(m_historyPath);
    m_view.showHistory(entries, m_view.numberText());
}

// Works on a copy of the shown list and saves last, so when the save throws, the view already has
// the new order.
void SearchController::AddToHistory(const QString& number) {
    QStringList entries = m_view.historyEntries();
    const qsizetype found = FindHistoryEntry(entries, number);
    if (found == 0)
        return;
    if (found > 0) {
        entries.removeAt(found);
        entries.prepend(number);
        // A number found further down moves to the front and becomes the box text; a new one
        // leaves the box text alone.
        m_view.showHistory(entries, number);
    } else {
        entries.prepend(number);
        // Ten entries become eleven, and index 10, the last, is dropped.
        if (entries.size() > kHistoryCapacity)
            entries.removeAt(kHistoryCapacity);
        m_view.showHistory(entries, m_view.numberText());
    }
    m_history.save(m_historyPath, entries);
}

void SearchController::RemoveFromHistory() {
    // The number under search goes into the history when its search ends.
    if (m_searching)
        return;
    const QString text = m_view.numberText();
    QStringList entries = m_view.historyEntries();
    const qsizetype found = FindHistoryEntry(entries, text);
    if (found < 0)
        return;
    entries.removeAt(found);
    // The text stays in the box although its entry is gone.
    m_view.showHistory(entries, text);
    m_history.save(m_historyPath, entries);
}
