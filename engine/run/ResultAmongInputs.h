#pragma once

#include "base/Failure.h"
#include "io/FileSource.h"

#include <optional>
#include <string>
#include <vector>

// The first of `files` that is the very file `resultFileName` names (same
// device and inode, links followed), or nothing: a result written there would
// replace a file while it is read. Names that do not exist match nothing.
std::optional<std::string> InputThatIsResult(const std::vector<std::string>& files,
                                             const std::string& resultFileName);
// The same where each of `files` was already looked at: `identities[i]` is
// which file files[i] led to.
std::optional<std::string> InputThatIsResult(const std::vector<std::string>& files,
                                             const std::vector<FileIdentity>& identities,
                                             const std::string& resultFileName);

// The failure for that case:
//   The result file "<result>" is one of the files to be read: "<input>".
Failure ResultIsInput(const std::string& resultFileName, const std::string& input);

// Whether the names `a` and `b` lead to one file once written: the same file
// where one exists (links followed), else the same name in the same folder
// (a dangling link counts as the name it leads to).
bool NameOneFile(const std::string& a, const std::string& b);

// Refuses, before anything is read, the files a run would write over one
// another or over what it reads: `outputs` (the result file, or "" for none,
// then the reports; "" entries are skipped) must each name a file of its own
// and none of `files`. Throws ResultIsInput for the result, else:
//   The report "<report>" is one of the files to be read: "<input>".
//   "<first>" and "<second>" are one file: the result and each report need their own.
// `identities` as for InputThatIsResult.
void RefuseOverlappingOutputs(const std::vector<std::string>& files, const std::vector<FileIdentity>& identities,
                              const std::vector<std::string>& outputs);
