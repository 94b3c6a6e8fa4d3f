#include "Process.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bytecarve::test {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        read = ends[0];
        write = ends[1];
    }
};

void CloseIfOpen(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Starts program with the given standard streams; the child's copies are
// the only ones that survive exec.
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& workingFolder, int in, int out, int err,
            const std::function<void()>& inChild = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (inChild)
            inChild();
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0)
        throw std::runtime_error("cannot start " + program);
    return pid;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

Outcome Run(const std::string& program, const std::vector<std::string>& args,
            const std::string& workingFolder) {
    return RunWithSetUp(program, args, workingFolder, {});
}

Outcome RunWithSetUp(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workingFolder, const std::function<void()>& inChild) {
    Pipe out, err;
    int nul = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = Start(program, args, workingFolder, nul, out.write, err.write, inChild);
    CloseIfOpen(nul);
    CloseIfOpen(out.write);
    CloseIfOpen(err.write);
    Outcome outcome;
    std::thread errors([&] { outcome.err = ReadToEnd(err.read); });
    outcome.out = ReadToEnd(out.read);
    errors.join();
    outcome.exitCode = ExitCodeOf(pid);
    CloseIfOpen(out.read);
    CloseIfOpen(err.read);
    return outcome;
}

struct Child::Handles {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
};

Child::Child(const std::string& program, const std::vector<std::string>& args)
    : handles_(std::make_unique<Handles>()) {
    Pipe in, out;
    handles_->pid = Start(program, args, "", in.read, out.write, STDERR_FILENO);
    close(in.read);
    close(out.write);
    handles_->input = in.write;
    handles_->output = out.read;
}

Child::~Child() {
    if (handles_->pid > 0)
        Kill();
    CloseIfOpen(handles_->input);
    CloseIfOpen(handles_->output);
}

std::string Child::ReadLine() {
    std::string line;
    char c = 0;
    while (read(handles_->output, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

int Child::Finish() {
    CloseIfOpen(handles_->input);
    const int code = ExitCodeOf(handles_->pid);
    handles_->pid = -1;
    return code;
}

void Child::Kill() {
    kill(handles_->pid, SIGKILL);
    ExitCodeOf(handles_->pid);
    handles_->pid = -1;
}

std::string SelfPath() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return path;
}

std::string ProgramBeside(const std::string& name) {
    const std::string self = SelfPath();
    return self.substr(0, self.find_last_of('/') + 1) + name;
}

} // namespace bytecarve::test
