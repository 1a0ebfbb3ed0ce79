#pragma once

#include <string>
#include <thread>
#include <string_view>

// Small file helpers shared by the test suites. Each test makes its own
// folder, so suites may run in parallel.

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return FPath; }
    // `name` inside the folder.
    std::string operator/(std::string_view name) const { return FPath + "/" + std::string(name); }

private:
    std::string FPath;
};
// Creates or replaces `path` with exactly `bytes`.
void WriteBytes(const std::string& path, std::string_view bytes);
// The whole content of `path`; throws std::runtime_error when it cannot be read.
std::string ReadBytes(const std::string& path);
bool PathExists(const std::string& path);
// The names of the entries of a folder, sorted.
std::string ListFolder(const std::string& folder);
// Makes a socket file at `path`: it exists and is no folder, yet it cannot
// be opened, even by root, who can read any file of mode 000.
void MakeSocketFile(const std::string& path);

// Sets an environment variable (or unsets it, for nullptr) for the life of
// the object, then puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string FName;
    std::string FOldValue;
    bool FWasSet;
};

// A pipe whose writing end a thread of its own fills with `bytes` and then
// closes, so a reader of path() sees a stream with no size that ends.
class FedPipe {
public:
    explicit FedPipe(std::string bytes);
    ~FedPipe();
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;

    // The reading end as a name ("/dev/fd/N").
    std::string path() const;

private:
    int FEnds[2];
    std::string FBytes;
    std::thread FWriter;
};

// Makes `folder` the working folder for the life of the object.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& folder);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::string FOld;
};
