/*
 * Runs a child process to its end and hands back what it wrote. RunProgram makes the pipes before
 * the fork, the child wires them to its standard streams and execs, and the parent polls them
 * through Drain until each one ends. Reaping comes last, since a child blocked on a full pipe
 * would never exit.
 */
#include "run_program.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Does one read per call, so it blocks only if poll reported nothing. End of file or a real error
// clears `open`; EINTR leaves it set and the next poll round tries again.
void Drain(int fd, std::string& into, bool& open) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
        open = false;
    }
}

} // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output, std::string* errors) {
    if (argv.empty()) {
        return -1;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // O_CLOEXEC keeps these ends out of programs that other threads start meanwhile; a write end
    // inherited there would hold back end of file here.
    if ((output && pipe2(outPipe, O_CLOEXEC) != 0) || (errors && pipe2(errPipe, O_CLOEXEC) != 0)) {
        return -1;
    }
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(output ? outPipe[1] : null, 1);
        if (errors) {
            dup2(errPipe[1], 2);
        }
        // Kept when it already is one of the three standard descriptors.
        if (null > 2) {
            close(null);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    // Both pipes are read at once, so that a child filling one while we wait on the other
    // cannot stall.
    bool outOpen = output != nullptr;
    bool errOpen = errors != nullptr;
    if (output) {
        // While the parent held a write end, its own read would never see end of file.
        close(outPipe[1]);
    }
    if (errors) {
        close(errPipe[1]);
    }
    while (outOpen || errOpen) {
        pollfd fds[2];
        nfds_t count = 0;
        if (outOpen) {
            fds[count++] = {outPipe[0], POLLIN, 0};
        }
        if (errOpen) {
            fds[count++] = {errPipe[0], POLLIN, 0};
        }
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (outOpen && fds[i].fd == outPipe[0]) {
                Drain(outPipe[0], *output, outOpen);
            } else if (errOpen && fds[i].fd == errPipe[0]) {
                Drain(errPipe[0], *errors, errOpen);
            }
        }
    }
    if (output) {
        close(outPipe[0]);
    }
    if (errors) {
        close(errPipe[0]);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // A child killed by signal 9 gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
