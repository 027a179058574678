#include "shell/historyfile.h"
#include "shell/mainwindow.h"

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

void MainWindow::LoadHistory() {
    if (!QFile::exists(historyFilePath))
        return;
    const QStringList entries = m_history.load(historyFilePath);
    const QString text = numberBox->currentText();
    numberBox->clear();
    numberBox->addItems(entries);
    setBoxText(*numberBox, text);
}

void MainWindow::AddToHistory(const QString& number) {
    const QString text = numberBox->currentText();
    const qsizetype found = FindHistoryEntry(historyEntries(*numberBox), number);
    if (found == 0)
        return;
    if (found > 0) {
        numberBox->removeItem(int(found));
        numberBox->insertItem(0, number);
        setBoxText(*numberBox, number);
    } else {
        numberBox->insertItem(0, number);
        if (numberBox->count() > kHistoryCapacity)
            numberBox->removeItem(int(kHistoryCapacity));
        setBoxText(*numberBox, text);
    }
    m_history.save(historyFilePath, historyEntries(*numberBox));
}

void MainWindow::RemoveFromHistory() {
    const QString text = numberBox->currentText();
    const qsizetype found = FindHistoryEntry(historyEntries(*numberBox), text);
    if (found < 0)
        return;
    numberBox->removeItem(int(found));
    setBoxText(*numberBox, text);
    m_history.save(historyFilePath, historyEntries(*numberBox));
}
