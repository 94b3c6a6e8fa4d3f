// Partitions cut from the numbers the partition tools print, pasted as a
// user pastes them: disk images partitioned with sfdisk and sgdisk, printed
// by fdisk -l, sfdisk -d, sfdisk -J, gdisk -l and parted -m (in sectors and
// in bytes). Bare numbers are refused as ambiguous, and the first spelling
// the message offers, pasted back, cuts the partition byte for byte. The
// tools come from the test package list (scripts/packages/test.txt): a
// missing one fails the test.

#include "Process.h"
#include "TempDir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

namespace bytecarve {
namespace {

using test::Outcome;

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kImageSectors = 16384; // 8 MiB

// A partition as the test asked for it, in sectors.
struct Partition {
    int number;
    std::uint64_t start;
    std::uint64_t sectors;
};

// An image and the partitions its table holds; command partitions {img}.
struct Image {
    const char* name;
    std::string command;
    std::vector<Partition> partitions;
};

// GPT and MBR tables by the two partitioning tools, with starts and sizes of
// every shape: aligned to 1 MiB or not, two to five digits, odd sizes, the
// old DOS start of sector 63 and GPT's first usable sector 34.
const Image kImages[] = {
    {"gpt-sfdisk",
     "printf 'label: gpt\\nstart=2048, size=4096\\nstart=6144, size=3000\\nstart=10240, "
     "size=2001\\nstart=12300, size=1000\\n' | {tool sfdisk} -q {img}",
     {{1, 2048, 4096}, {2, 6144, 3000}, {3, 10240, 2001}, {4, 12300, 1000}}},
    {"gpt-sgdisk",
     "{tool sgdisk} -a 1 -n 1:34:2081 -n 2:2082:9999 {img} > /dev/null",
     {{1, 34, 2048}, {2, 2082, 7918}}},
    {"mbr-sfdisk",
     "printf 'label: dos\\nstart=63, size=1000\\nstart=1100, size=777\\nstart=4096, "
     "size=4000\\n' | {tool sfdisk} -q {img}",
     {{1, 63, 1000}, {2, 1100, 777}, {3, 4096, 4000}}},
};

// What a user pastes from one partition's line: the options and their
// values, and whether they are taken as printed (parted's own units).
struct Pasted {
    int partition;
    std::vector<std::string> numbers; // "--start", "2048", "--end", "6143"
    bool takenAsPrinted = false;
};

using Reader = std::function<std::vector<Pasted>(const std::string& printed)>;

// One pasted range per match of pattern, from its groups: the partition's
// number, then the start and the end or the size.
std::vector<Pasted> Matches(const std::string& printed, const std::string& pattern,
                            const char* second, bool takenAsPrinted = false) {
    std::vector<Pasted> found;
    const std::regex line(pattern);
    for (auto m = std::sregex_iterator(printed.begin(), printed.end(), line);
         m != std::sregex_iterator(); ++m)
        found.push_back({std::stoi((*m)[1]),
                         {"--start", (*m)[2].str(), second, (*m)[3].str()},
                         takenAsPrinted});
    return found;
}

// The same ranges with the unit each number ends in (s or B) taken off.
std::vector<Pasted> Bare(std::vector<Pasted> pasted) {
    for (Pasted& p : pasted) {
        for (std::size_t i = 1; i < p.numbers.size(); i += 2)
            p.numbers[i].pop_back();
        p.takenAsPrinted = false;
    }
    return pasted;
}

std::vector<Pasted> Joined(std::vector<Pasted> a, const std::vector<Pasted>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A tool and how its output is read.
struct Printer {
    const char* name;
    std::string command; // bash; {img} the image
    Reader read;
    std::size_t perPartition; // ranges pasted from each partition's line
};

std::ostream& operator<<(std::ostream& out, const Printer& p) {
    return out << p.name;
}

// fdisk -l: "img1  *  2048  6143  4096  2M 83 Linux" (the boot mark only on
// MBR): Start and End, or Start and Sectors.
const std::string kFdiskLine = R"(\n\S*?(\d+)\s+(?:\*\s+)?(\d+)\s+(\d+)\s+(\d+)\s)";
// gdisk -l: "   1   2048   6143   2.0 MiB   8300  Name".
const std::string kGdiskLine = R"(\n\s+(\d+)\s+(\d+)\s+(\d+)\s+[0-9.]+ \S+\s+[0-9A-F]{4})";
// parted -m: "1:2048s:6143s:4096s:::;" or "1:1048576B:3145727B:2097152B:::;".
std::string PartedLine(char unit) {
    const std::string n = std::string(R"((\d+)") + unit + ")";
    return R"(\n(\d+):)" + n + ":" + n + ":" + n + ":";
}

// Each partition's start and end, and start and size, from a parted line.
std::vector<Pasted> PartedRanges(const std::string& printed, char unit, bool takenAsPrinted) {
    std::vector<Pasted> pasted;
    const std::regex line(PartedLine(unit));
    for (auto m = std::sregex_iterator(printed.begin(), printed.end(), line);
         m != std::sregex_iterator(); ++m) {
        pasted.push_back({std::stoi((*m)[1]),
                          {"--start", (*m)[2].str(), "--end", (*m)[3].str()},
                          takenAsPrinted});
        pasted.push_back({std::stoi((*m)[1]),
                          {"--start", (*m)[2].str(), "--size", (*m)[4].str()},
                          takenAsPrinted});
    }
    return pasted;
}

const Printer kPrinters[] = {
    {"FdiskList", "{tool fdisk} -l {img}",
     [](const std::string& printed) {
         const std::string withSectors = R"(\n\S*?(\d+)\s+(?:\*\s+)?(\d+)\s+\d+\s+(\d+)\s)";
         return Joined(Matches(printed, kFdiskLine, "--end"),
                       Matches(printed, withSectors, "--size"));
     },
     2},
    {"SfdiskDump", "{tool sfdisk} -d {img}",
     [](const std::string& printed) {
         return Matches(printed, R"(\S*?(\d+) : start=\s*(\d+), size=\s*(\d+),)", "--size");
     },
     1},
    {"SfdiskJson", "{tool sfdisk} -J {img}",
     [](const std::string& printed) {
         return Matches(printed, R"re("node": "\S*?(\d+)",\s*"start": (\d+),\s*"size": (\d+),)re",
                        "--size");
     },
     1},
    {"GdiskList", "{tool gdisk} -l {img} < /dev/null",
     [](const std::string& printed) { return Matches(printed, kGdiskLine, "--end"); }, 1},
    {"PartedSectors", "{tool parted} -s -m {img} unit s print",
     [](const std::string& printed) {
         // Taken as printed, and with the s taken off (bare numbers).
         const std::vector<Pasted> asPrinted = PartedRanges(printed, 's', true);
         return Joined(asPrinted, Bare(asPrinted));
     },
     4},
    {"PartedBytes", "{tool parted} -s -m {img} unit B print",
     [](const std::string& printed) { return PartedRanges(printed, 'B', false); }, 2},
};

// Where a partitioning tool lies: they live in sbin, which an ordinary
// user's PATH may leave out. A missing one fails the test.
std::string Tool(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
        if (access((folder + name).c_str(), X_OK) == 0)
            return folder + name;
    ADD_FAILURE() << name << " is not installed (scripts/install-deps.sh test installs it)";
    return "false";
}

// command with {img} and {tool NAME} replaced.
std::string Command(std::string command, const std::string& image) {
    static const std::regex tool(R"(\{tool (\w+)\})");
    std::string expanded;
    auto from = command.cbegin();
    for (auto m = std::sregex_iterator(command.begin(), command.end(), tool);
         m != std::sregex_iterator(); ++m) {
        expanded.append(from, (*m)[0].first);
        expanded += Tool((*m)[1]);
        from = (*m)[0].second;
    }
    expanded.append(from, command.cend());
    for (auto at = expanded.find("{img}"); at != std::string::npos;
         at = expanded.find("{img}", at + image.size()))
        expanded.replace(at, 5, image);
    return expanded;
}

Outcome Bash(const std::string& script) {
    return test::Run("/bin/bash", {"-c", "set -o pipefail; export LC_ALL=C; " + script});
}

// An image whose every 8-byte word holds its own offset, so that a block
// cut at any wrong offset differs.
void WriteOffsets(const std::string& path) {
    std::vector<std::uint8_t> bytes(kImageSectors * kSector);
    for (std::uint64_t at = 0; at < bytes.size(); at += 8)
        for (int i = 0; i < 8; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(at >> (8 * i));
    test::WriteBytes(path, bytes);
}

// The first reading an ambiguity message offers, pasted in place of the
// value it is about: "--start 2048 is ambiguous: in sectors ..., 2048s
// (byte 1048576); or ..." puts 2048s in place of 2048. False when the
// message is no ambiguity.
bool PasteFirstReading(const std::string& message, std::vector<std::string>& args) {
    static const std::regex ambiguity(R"(^bytecarve-cli: (--\w+) (\S+) is ambiguous: ([^(]*) \()");
    std::smatch m;
    if (!std::regex_search(message, m, ambiguity))
        return false;
    const std::string first = m[3];
    const std::string spelled = first.substr(first.rfind(' ') + 1);
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == m[1] && args[i + 1] == m[2]) {
            args[i + 1] = spelled;
            return true;
        }
    return false;
}

class CliPartitionTools : public testing::TestWithParam<Printer> {};

TEST_P(CliPartitionTools, FirstSuggestionCutsThePartition) {
    const Printer& printer = GetParam();
    test::TempDir dir;
    for (const Image& image : kImages) {
        SCOPED_TRACE(image.name);
        const std::string path = dir.Path(std::string(image.name) + ".img");
        WriteOffsets(path);
        const Outcome made = Bash(Command(image.command, path));
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const std::vector<std::uint8_t> disk = test::ReadBytes(path);
        const Outcome printed = Bash(Command(printer.command, path));
        ASSERT_EQ(printed.exitCode, 0) << printed.err;
        const std::vector<Pasted> pasted = printer.read(printed.out);
        EXPECT_EQ(pasted.size(), printer.perPartition * image.partitions.size()) << printed.out;
        for (const Pasted& p : pasted) {
            std::vector<std::string> args{path};
            args.insert(args.end(), p.numbers.begin(), p.numbers.end());
            args.insert(args.end(), {"--output", dir.Path("part")});
            std::string shown;
            for (std::size_t i = 1; i < args.size(); ++i)
                shown += " " + args[i];
            SCOPED_TRACE("pasted:" + shown);
            const Partition& truth = image.partitions.at(static_cast<std::size_t>(p.partition - 1));
            ASSERT_EQ(truth.number, p.partition);
            Outcome cut = test::Run(BYTECARVE_CLI, args);
            if (!p.takenAsPrinted) {
                EXPECT_EQ(cut.exitCode, 2) << "bare numbers are refused";
                // Each message is about one value: paste each first reading back.
                for (int round = 0; round < 2 && cut.exitCode == 2; ++round) {
                    ASSERT_TRUE(PasteFirstReading(cut.err, args)) << cut.err;
                    cut = test::Run(BYTECARVE_CLI, args);
                }
            }
            ASSERT_EQ(cut.exitCode, 0) << cut.err;
            const auto from = disk.begin() + static_cast<std::ptrdiff_t>(truth.start * kSector);
            EXPECT_TRUE(test::ReadBytes(dir.Path("part")) ==
                        std::vector<std::uint8_t>(
                            from, from + static_cast<std::ptrdiff_t>(truth.sectors * kSector)))
                << "not the partition's bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Printed, CliPartitionTools, testing::ValuesIn(kPrinters),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace bytecarve
