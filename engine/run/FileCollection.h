#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Turns names handed to the program from outside (command-line arguments, a
// drop onto the window) into the files a run reads, as full paths, in the
// order given. A folder stands for every regular file below it, sorted by
// path (component by component, bytes within a name). Below a folder, a
// symbolic link counts only when it names a regular file inside that folder;
// linked folders are never entered, so the walk cannot leave the folder or
// loop. Every other name, a missing one included, is kept as given (made
// absolute), as a file dialog would: the run reports it.
std::vector<std::string> CollectFiles(const std::vector<std::string>& names);

// Called now and then while folders are walked, with the number of files
// found so far.
using FilesFound = std::function<void(std::size_t filesSoFar)>;

// Asked before each name and each entry a folder holds; true ends the
// listing there.
using ListingStopped = std::function<bool()>;

// The files a run reads for the names it was given: each folder is replaced
// by every regular file below it, by the rule above; every other name stays
// exactly as given, so the run reports a missing one by the name the user
// gave. `found`, when given, hears of every kFilesFoundStep files found.
// When `stopped` says so, what was listed so far is returned.
inline constexpr std::size_t kFilesFoundStep = 1024;
std::vector<std::string> ExpandFolders(const std::vector<std::string>& names, const FilesFound& found = {},
                                       const ListingStopped& stopped = {});
