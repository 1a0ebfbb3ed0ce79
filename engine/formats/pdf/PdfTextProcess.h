#pragma once

#include "base/UniqueFd.h"

#include <sys/types.h>

#include <string>
#include <vector>

// The program that reads a PDF in a process of its own, vantrel-pdf-text:
// named by $VANTREL_PDF_TEXT, else found beside the running program, else
// in the libexec folder of the installation the running program belongs to.
// Empty when none is there.
std::string PdfTextProgram();

// vantrel-pdf-text running with `arguments`, reading `input` (a file) as its
// standard input and writing to a pipe, output(); its standard error goes
// to /dev/null. Spawned (posix_spawn, no fork of a threaded process) with
// every signal at its default, no descriptor of the caller's but these
// inherited. Ends the process (SIGKILL) if it still runs when destroyed.
class PdfTextProcess {
public:
    // Throws Failure when the program is not there or cannot be started.
    PdfTextProcess(const std::vector<std::string>& arguments, int input);
    ~PdfTextProcess();
    PdfTextProcess(const PdfTextProcess&) = delete;
    PdfTextProcess& operator=(const PdfTextProcess&) = delete;

    int output() const { return FOutput.get(); }
    void kill();
    // Waits for the process to end; its wait status.
    int wait();

private:
    pid_t FPid = -1;
    UniqueFd FOutput;
};
