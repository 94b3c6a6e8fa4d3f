// The benchmark behind `make bench`. Makes its own test files, then measures
// Open, Save, bytecarve-cli, memory and start-up beside dd and a minimal Qt
// window in the same run, and prints one table of medians and ratios.

#include "BlockCut.h"
#include "MemoryStream.h"
#include "NumberText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace bytecarve;

namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kSourceSize = 1024 * kMiB;
constexpr std::int64_t kBlockStart = 256 * kMiB + 12345; // deliberately unaligned
constexpr std::int64_t kBlockSize = 512 * kMiB;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs a program and waits for it; returns its standard output.
std::string Run(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return out;
}

std::vector<double> Repeat(int runs, const std::function<void()>& prepare,
                           const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = Clock::now();
        work();
        times.push_back(Seconds(start));
    }
    return times;
}

void MakeSourceFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == static_cast<std::uintmax_t>(kSourceSize))
        return;
    std::vector<char> chunk(8 * kMiB);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::int64_t done = 0; done < kSourceSize; done += std::ssize(chunk)) {
        for (std::size_t i = 0; i < chunk.size(); i += 8) {
            const std::uint64_t v =
                static_cast<std::uint64_t>(done + std::int64_t(i)) * 0x9E3779B97F4A7C15ULL;
            std::memcpy(&chunk[i], &v, 8);
        }
        out.write(chunk.data(), std::ssize(chunk));
    }
}

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
}

// The window's Save of [start, start + size) to dest, as the fields would
// give it.
void SaveBlock(TMemoryStream& source, std::int64_t start, std::int64_t size,
               const std::string& dest) {
    TMemoryStream block;
    if (!CutBlock(source, FormatHex(start, 1), "", FormatHex(size, 1), block).Accepted)
        std::abort();
    block.SaveToFile(dest);
}

// Child mode: resident memory (KiB) idle, at the peak of Open + Save, after
// opening a small file, and after 10 and 100 open/save cycles.
int MemoryChild(const std::string& big, const std::string& small, const std::string& dest) {
    const long idle = StatusKiB("VmRSS:");
    TMemoryStream source;
    const auto openAndSave = [&](const std::string& path, std::int64_t start, std::int64_t size) {
        source.Clear();
        source.LoadFromFile(path);
        SaveBlock(source, start, size, dest);
    };
    openAndSave(big, kBlockStart, kBlockSize);
    const long peak = StatusKiB("VmHWM:");
    source.Clear();
    source.LoadFromFile(small);
    const long afterSmall = StatusKiB("VmRSS:");
    long after10 = 0;
    for (int cycle = 1; cycle <= 100; ++cycle) {
        openAndSave(big, cycle * kMiB, 64 * kMiB);
        if (cycle == 10)
            after10 = StatusKiB("VmRSS:");
    }
    std::printf("%ld %ld %ld %ld %ld\n", idle, peak, afterSmall, after10, StatusKiB("VmRSS:"));
    return 0;
}

long long NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

double StartupSeconds(const char* probe) {
    return std::atof(Run({probe, std::to_string(NowNs())}).c_str()) / 1000.0;
}

struct Row {
    std::string what;
    double ours;
    double anchor;
    std::string anchorName;
    double target;
};

void PrintRow(const Row& row) {
    const double ratio = row.ours / row.anchor;
    std::printf("| %-30s | %8.3f s | %-34s | %8.3f s | %5.2f | <= %.1f | %s |\n", row.what.c_str(),
                row.ours, row.anchorName.c_str(), row.anchor, ratio, row.target,
                ratio <= row.target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--memory-child")
        return MemoryChild(argv[2], argv[3], argv[4]);

    const char* runsText = std::getenv("BENCH_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 5;
    const std::string dir = argc > 1 ? argv[1] : "build/bench-data";
    std::filesystem::create_directories(dir);
    const std::string source = dir + "/source-1GiB.bin";
    const std::string small = dir + "/small-1KiB.bin";
    const std::string dest = dir + "/block.bin";
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    std::fprintf(stderr, "making test files in %s\n", dir.c_str());
    MakeSourceFile(source);
    std::ofstream(small, std::ios::binary).write(std::string(1024, 'x').data(), 1024);
    Run({"dd", "if=" + source, "of=/dev/null", "bs=1M", "status=none"}); // into the page cache
    const auto removeDest = [&] { std::filesystem::remove(dest); };
    const auto nothing = [] {};

    std::fprintf(stderr, "measuring Open (%d runs each)\n", runs);
    const double open = Median(Repeat(runs, nothing, [&] {
        TMemoryStream stream;
        stream.LoadFromFile(source);
    }));
    const double ddRead = Median(Repeat(runs, nothing, [&] {
        Run({"dd", "if=" + source, "of=/dev/null", "bs=1M", "status=none"});
    }));

    std::fprintf(stderr, "measuring Save\n");
    // The source stays loaded while the dd anchors run, as in the window.
    TMemoryStream loaded;
    loaded.LoadFromFile(source);
    const auto saveBlock = [&] { SaveBlock(loaded, kBlockStart, kBlockSize, dest); };
    std::vector<std::string> ddCut = {"dd",
                                      "if=" + source,
                                      "of=" + dest,
                                      "bs=1M",
                                      "iflag=skip_bytes,count_bytes",
                                      "skip=" + std::to_string(kBlockStart),
                                      "count=" + std::to_string(kBlockSize),
                                      "status=none"};
    const double save = Median(Repeat(runs, removeDest, saveBlock));
    const double ddWrite = Median(Repeat(runs, removeDest, [&] { Run(ddCut); }));
    // Replacing an existing file waits for the disk; dd with conv=fsync too.
    const double replace = Median(Repeat(runs, nothing, saveBlock));
    ddCut.push_back("conv=fsync");
    const double ddWriteSynced = Median(Repeat(runs, nothing, [&] { Run(ddCut); }));
    ddCut.pop_back();
    loaded.Clear();

    std::fprintf(stderr, "measuring bytecarve-cli\n");
    const std::string startHex = FormatHex(kBlockStart, 1), sizeHex = FormatHex(kBlockSize, 1);
    const double cli = Median(Repeat(runs, removeDest, [&] {
        Run({BYTECARVE_CLI, source, "--start", startHex, "--size", sizeHex, "--output", dest});
    }));

    std::fprintf(stderr, "measuring start-up\n");
    std::vector<double> appStart, minimalStart;
    StartupSeconds(PROBE_APP); // warm the libraries into the page cache
    StartupSeconds(PROBE_MINIMAL);
    for (int i = 0; i < std::max(runs, 15); ++i) { // short and noisy: more runs
        appStart.push_back(StartupSeconds(PROBE_APP));
        minimalStart.push_back(StartupSeconds(PROBE_MINIMAL));
    }

    std::fprintf(stderr, "measuring memory\n");
    long idle, peak, afterSmall, after10, after100;
    std::sscanf(Run({self, "--memory-child", source, small, dest}).c_str(), "%ld %ld %ld %ld %ld",
                &idle, &peak, &afterSmall, &after10, &after100);
    removeDest();

    std::printf("| operation                      |     ours   | anchor                            "
                " |   anchor   | ratio | target | |\n");
    std::printf("|---|---:|---|---:|---:|---:|---|\n");
    PrintRow({"Open 1 GiB", open, ddRead, "dd of=/dev/null bs=1M", 1.6});
    PrintRow({"Save 512 MiB block, new file", save, ddWrite, "dd skip/count bs=1M", 1.5});
    PrintRow({"Save 512 MiB block, replacing", replace, ddWriteSynced, "same dd, conv=fsync", 1.5});
    PrintRow({"bytecarve-cli, same cut", cli, ddWrite, "dd skip/count bs=1M", 2.5});
    PrintRow({"Start-up to window shown", Median(appStart), Median(minimalStart),
              "minimal Qt window", 1.5});
    const long budget = (kSourceSize + kBlockSize) / 1024 + 16 * 1024;
    std::printf(
        "\nMemory (KiB): idle %ld, peak of Open + Save %ld (%+ld above idle; budget %ld: %s)\n",
        idle, peak, peak - idle, budget, peak - idle <= budget ? "met" : "MISSED");
    std::printf("after opening 1 KiB next: %ld (%+ld above idle: %s); after 10 / 100 open+save "
                "cycles: %ld / %ld (%s)\n",
                afterSmall, afterSmall - idle, afterSmall - idle <= 16 * 1024 ? "met" : "MISSED",
                after10, after100, after100 <= after10 + 1024 ? "no growth" : "GREW");
    return 0;
}
