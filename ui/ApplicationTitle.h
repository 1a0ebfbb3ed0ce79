#pragma once

#include <QString>

// The program's title, the caption of its error box: the file name of
// `executablePath` without its folder, cut at its first full stop, every
// character after the first in lower case ("/opt/MyProg.exe" gives "Myprog").
QString ApplicationTitle(const QString& executablePath);
