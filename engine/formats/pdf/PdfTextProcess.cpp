/*
 * Finds the helper program that extracts PDF text and runs it as a child process; the caller reads
 * the child's standard output through a pipe. PdfTextProgram tries an environment override first,
 * then two paths relative to the running executable's folder. The constructor checks that the
 * chosen path is executable, spawns it, and keeps the pipe's read end and the child's pid. kill
 * and wait act only while the pid is positive, and wait resets it to -1, so the destructor kills
 * and reaps a child that was never waited for, and skips one already collected.
 */
#include "formats/pdf/PdfTextProcess.h"

#include "base/Failure.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

bool Executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

std::string RunningProgramFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the returned length, not the buffer contents, bounds
    // the string built from it.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // Failure yields an empty folder, which makes PdfTextProgram return empty.
    if (length <= 0) return {};
    std::string program(path, static_cast<std::size_t>(length));
    // Cuts at the last slash: "/opt/v/bin/vantrel" gives "/opt/v/bin".
    return program.substr(0, program.rfind('/'));
}

}  // namespace

std::string PdfTextProgram() {
    // A set, non-empty variable is returned without an executability check; the constructor
    // performs that check.
    if (const char* named = std::getenv("VANTREL_PDF_TEXT"); named && *named) return named;
    const std::string folder = RunningProgramFolder();
    if (folder.empty()) return {};
    for (const std::string& candidate : {folder + "/vantrel-pdf-text",
                                         folder + "/" VANTREL_LIBEXEC_FROM_BINDIR "/vantrel-pdf-text"}) {
        if (Executable(candidate)) return candidate;
    }
    return {};
}

PdfTextProcess::PdfTextProcess(const std::vector<std::string>& arguments, int input) {
    const std::string program = PdfTextProgram();
    if (!Executable(program)) {
        throw Failure("vantrel-pdf-text, which reads PDFs, is not installed beside this program" +
                      (program.empty() ? std::string() : " (" + program + ")"));
    }
    int pipeEnds[2];
    // Both ends are close-on-exec so neither leaks into other spawned processes; dup2 onto
    // descriptor 1 in the child gives a copy without that flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw Failure(std::string("Cannot make a pipe: ") + std::strerror(errno));
    FOutput = UniqueFd(pipeEnds[0]);
    // writeEnd closes when the constructor returns, leaving the child as the only writer, so reads
    // of output() reach end of file once the child exits.
    const UniqueFd writeEnd(pipeEnds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child keeps only descriptors 0, 1 and 2.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&FPid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        FPid = -1;
        throw Failure("Cannot start " + program + ": " + std::strerror(spawned));
    }
}

PdfTextProcess::~PdfTextProcess() {
    if (FPid > 0) {
        kill();
        wait();
    }
}

void PdfTextProcess::kill() {
    if (FPid > 0) ::kill(FPid, SIGKILL);
}

int PdfTextProcess::wait() {
    int status = 0;
    if (FPid <= 0) return status;
    // Retries only on EINTR; any other error ends the loop with status still 0.
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
    return status;
}
