#include "FileListText.h"

#include <QDir>

QString FileListText(const QStringList& files) {
    QString text;
    for (const QString& name : files) text += name + QStringLiteral("\r\n");
    return text;
}

QStringList FileNamesOfText(const QString& text) {
    QStringList names;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty()) continue;
        if (line == QStringLiteral("~") || line.startsWith(QStringLiteral("~/"))) {
            line.replace(0, 1, QDir::homePath());
        }
        names.push_back(line);
    }
    return names;
}
