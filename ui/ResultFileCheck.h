#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The full name that the result field's text stands for: "~" and "~/..." lie
// in the home folder, a relative name in the working folder, and "." and ".."
// are resolved as written. An empty text stays empty.
QString ResultFileNameOf(const QString& text);

// Why no result can be written to `fullName`, as the error box says it in
// the user's language, or nothing when it can: no name, a name of blanks
// only, a folder that is missing or where no file can be made (tried, as the
// writer will), a folder as the name, a file that cannot be opened for
// writing, or one of `inputs` (the files to be read, compared as files, so
// also through links), or an existing file below an input folder. Nothing
// is left behind.
std::optional<QString> ResultFileProblem(const QString& fullName, const QStringList& inputs);

// The error box's text for a result file that cannot be created, with the
// system's text for `error`.
QString CannotCreateResultText(const QString& fullName, int error);
