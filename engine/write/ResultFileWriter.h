#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Writes the result file's text to an open descriptor: every entry followed
// by CR LF, nothing else. The text goes out in blocks rather than being built
// whole, so a large result does not need its size again in memory. Returns
// false when a write fails.
bool WriteEntries(int fd, const std::vector<std::string_view>& entries);

// Writes the result file's text (see WriteEntries) to the file `name`
// (relative names against the current directory). The name is opened as a
// shell's redirection opens it: a symbolic link writes to the file at its end
// (creating a missing one), a device or FIFO is written directly.
// A regular file is written without ever leaving a half-written result: the
// text goes to a temporary file beside it (see TemporaryFile: also removed
// when SIGINT, SIGTERM or SIGHUP end the process), which replaces it once
// every byte is written and flushed, with its permission bits, owner and
// extended attributes. Where that replacing would fail or lose something (other
// hard links, a folder we may not write, a mount point, an owner or
// attributes we cannot give) the file is written in place: the whole text
// is made first in an unnamed temporary file (or, without one, taken from
// memory), then copied over the old text with SIGINT, SIGTERM and SIGHUP
// held off (see TerminationHold) and the new size reserved before the first
// byte changes, so such a signal leaves the old text or the new, never a mix.
// Throws Failure:
//   Cannot create file "<full path>". <system error text>
//     when the file cannot be opened, created or replaced (a loop of links,
//     a FIFO nobody reads, ...); nothing changes;
//   Stream write error
//     when writing fails (a size limit included, with SIGXFSZ ignored); a
//     replaced file keeps its content, and so does one written in place
//     unless the failure came after the reservation.
void WriteResultFile(const std::string& name, const std::vector<std::string_view>& entries);

// Writes result text that is made while it goes out (a merge of result
// files): `writeText(fd)` writes all of it, returning false when a write
// fails, and may throw Failure, which leaves the file as it was and goes on
// to the caller. It is called once. Otherwise as WriteResultFile above, but
// a file written in place needs the unnamed temporary file, and a replacement
// refused once the text is written (a mount point, a sticky folder) fails as
// "Cannot create file" instead of falling back to writing in place. A device
// or FIFO gets the text directly, so it keeps what went out before a failure.
using ResultTextWriter = std::function<bool(int fd)>;
void WriteStreamedResultFile(const std::string& name, const ResultTextWriter& writeText);

// Opens `name` as WriteResultFile would and, where it would make a new file
// beside it, makes one and removes it again: throws the CannotCreateFile
// that writing would throw then (no such folder, no permission, a folder, a
// FIFO nobody reads), and changes nothing. For a file to be written later
// whose failure must come before anything else is replaced.
void CheckResultFileCanBeWritten(const std::string& name);
