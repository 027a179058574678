#include "shell/historyfile.h"
#include "shell/tform1.h"

#include <QComboBox>
#include <QFile>

namespace {

QStringList historyEntries(const QComboBox& box) {
    QStringList entries;
    entries.reserve(box.count());
    for (int i = 0; i < box.count(); ++i)
        entries.append(box.itemText(i));
    return entries;
}

// QComboBox moves its current item, and with it the box text, when items are
// inserted into an empty list or the current item is removed. The history
// decides the box text itself, so it is put back after every change.
void setBoxText(QComboBox& box, const QString& text) {
    box.setCurrentIndex(int(FindHistoryEntry(historyEntries(box), text)));
    if (box.currentText() != text)
        box.setEditText(text);
}

} // namespace

void TForm1::LoadHistory() {
    if (!QFile::exists(HistoryFilePath))
        return;
    const QStringList entries = m_history.load(HistoryFilePath);
    const QString text = Edit1->currentText();
    Edit1->clear();
    Edit1->addItems(entries);
    setBoxText(*Edit1, text);
}

void TForm1::AddToHistory(const QString& number) {
    const QString text = Edit1->currentText();
    const qsizetype found = FindHistoryEntry(historyEntries(*Edit1), number);
    if (found == 0)
        return;
    if (found > 0) {
        Edit1->removeItem(int(found));
        Edit1->insertItem(0, number);
        setBoxText(*Edit1, number);
    } else {
        Edit1->insertItem(0, number);
        if (Edit1->count() > kHistoryCapacity)
            Edit1->removeItem(int(kHistoryCapacity));
        setBoxText(*Edit1, text);
    }
    m_history.save(HistoryFilePath, historyEntries(*Edit1));
}

void TForm1::SpeedButton2Click() {
    const QString text = Edit1->currentText();
    const qsizetype found = FindHistoryEntry(historyEntries(*Edit1), text);
    if (found < 0)
        return;
    Edit1->removeItem(int(found));
    setBoxText(*Edit1, text);
    m_history.save(HistoryFilePath, historyEntries(*Edit1));
}
