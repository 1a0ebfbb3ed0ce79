#pragma once

#include "write/TerminationCleanup.h"
#include "base/UniqueFd.h"

#include <chrono>
#include <string>

// A new file beside a target, named ".<target>.vantrel-XXXXXX" (random
// letters and digits; the target's name is shortened when the whole would be
// too long for the folder). It is removed when the object goes, whatever the
// way out, unless it has replaced the target, and also when SIGINT, SIGTERM
// or SIGHUP end the process meanwhile (see TerminationCleanup). SIGKILL
// cannot be caught: for that, the file holds an exclusive flock(2) for the
// object's life, which the kernel lets go with the process, so that a later
// run can tell a leftover from a file being written (RemoveLeftoverFiles).
class TemporaryFile {
public:
    // Creates the file for writing in `folder`, a descriptor that must stay
    // open as long as this object, with mode 0666 less the umask (or as the
    // folder's default access control list says). Check fd().
    TemporaryFile(int folder, const std::string& targetName);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The descriptor, or -1 when it could not be created (then see error()).
    int fd() const { return FFile.get(); }
    // errno of the failed creation.
    int error() const { return FError; }
    // Closes the descriptor; returns close()'s result. The lock stays.
    int close() { return FFile.close(); }

    // Renames the file to `targetName` in the same folder, replacing what is
    // there. Returns 0, or the errno of the failed rename: the file is then
    // still this object's.
    int replace(const std::string& targetName);

    // How long a leftover must have been left alone before it is removed:
    // longer than any pause between a file's creation and its lock.
    static constexpr std::chrono::seconds kLeftoverAge{60};

    // Removes from `folder` what runs killed by SIGKILL (or a power cut) left
    // while writing `targetName`: files named as this class names them for
    // that target, regular, with one link, owned by this user, unchanged for
    // kLeftoverAge and locked by no process. Anything else stays, another
    // program's files above all. Returns how many were removed.
    static unsigned RemoveLeftoverFiles(int folder, const std::string& targetName);

private:
    int FFolder;
    std::string FName;
    TerminationCleanup FCleanup;
    UniqueFd FFile;
    UniqueFd FLock;  // the file's description, holding its lock until it goes
    int FError = 0;
};
