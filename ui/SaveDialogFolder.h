#pragma once

#include <QString>

// The folder the save dialog opens in: `programFolder` when the user may
// create files there (a copy run from where it was built or unpacked); else,
// as for a copy installed system-wide, the user's documents folder, or the
// home folder when there is no documents folder.
QString SaveDialogStartFolder(const QString& programFolder);
