#include "common/apppaths.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ApplicationDirectory() {
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString ExeName() {
    return QCoreApplication::applicationFilePath();
}

QString ApplicationTitleFromFileName(const QString& fileName) {
    const QString stem = fileName.section(QLatin1Char('.'), 0, 0);
    if (stem.isEmpty())
        return stem;
    return stem.left(1) + stem.mid(1).toLower();
}

QString ApplicationTitle() {
    return ApplicationTitleFromFileName(QFileInfo(ExeName()).fileName());
}
