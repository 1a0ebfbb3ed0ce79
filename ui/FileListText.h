#pragma once

#include <QString>
#include <QStringList>

// How edFiles lists the chosen files: each full name followed by CR LF.
QString FileListText(const QStringList& files);

// The names that a file list, as edFiles holds it, stands for: one per line
// (a line ends in CR LF or LF, as FileListText writes them), empty lines
// skipped, every other character kept as it stands, blanks included. A "~"
// that is a whole line or is followed by "/" stands for the home folder.
QStringList FileNamesOfText(const QString& text);
