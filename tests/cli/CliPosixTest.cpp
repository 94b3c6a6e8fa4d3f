// bytecarve-cli in POSIX shell scripts: sources and destinations of every
// kind (standard input, FIFOs, devices, /proc, descriptors by name), a write
// cut short by the file size limit, messages with the system's reasons, and
// the bash completion and the manual page.

#include "BlockHash.h"
#include "CommandLine.h"
#include "Options.h"
#include "OtherUser.h"
#include "Process.h"
#include "TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bytecarve {
namespace {

using test::Outcome;

// Runs program with args; standard output and error go to files, so a
// large output cannot block it. setUp runs in the child before exec.
Outcome Run(const char* program, const std::vector<std::string>& args, const test::TempDir& dir,
            const std::function<void()>& setUp = {}) {
    const std::string outPath = dir.Path(".stdout"), errPath = dir.Path(".stderr");
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (setUp)
            setUp();
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome outcome;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto slurp = [](const std::string& path) {
        const test::Bytes bytes = test::ReadBytes(path);
        unlink(path.c_str());
        return std::string(bytes.begin(), bytes.end());
    };
    outcome.out = slurp(outPath);
    outcome.err = slurp(errPath);
    return outcome;
}

Outcome RunCliWith(const std::vector<std::string>& args, const test::TempDir& dir,
                   const std::function<void()>& setUp) {
    return Run(BYTECARVE_CLI, args, dir, setUp);
}

std::string Replace(std::string text, const std::string& key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// Runs a bash script with pipefail on (a pipeline fails when the program
// does) and $CLI naming the program.
Outcome RunScript(const std::string& script, const test::TempDir& dir) {
    return Run("/bin/bash", {"-c", "set -o pipefail\n" + script}, dir,
               [] { setenv("CLI", BYTECARVE_CLI, 1); });
}

// Replaces {src} and {dir} with the fixture's source and folder.
std::string Expand(std::string text, const test::TempDir& dir) {
    for (const auto& [key, value] :
         {std::pair{std::string("{src}"), dir.Path("src.bin")}, {"{dir}", dir.Root()}})
        for (auto at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

const std::string kOut = "{dir}/out";

// Messages that carry the system's own reason, as Linux words it.
struct ReasonCase {
    const char* name;
    std::vector<std::string> args; // {src} {dir} stand for the source and the folder
    std::string err;
};

std::ostream& operator<<(std::ostream& out, const ReasonCase& c) {
    return out << c.name;
}

class CliReasons : public testing::TestWithParam<ReasonCase> {};

TEST_P(CliReasons, OneLineWithTheSystemsReason) {
    const ReasonCase& c = GetParam();
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), test::Pattern(512));
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(Expand(a, dir));
    const Outcome got = RunCliWith(args, dir, {});
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.err, Expand(c.err, dir));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Invocations, CliReasons,
    testing::Values(
        ReasonCase{"MissingSource", {"{dir}/nope", "--start", "0", "--size", "1", "--output", kOut}, "bytecarve-cli: cannot open {dir}/nope: No such file or directory\n"},
        ReasonCase{"SourceIsAFolder", {"{dir}", "--start", "0", "--size", "1", "--output", kOut}, "bytecarve-cli: cannot read {dir}: Is a directory\n"},
        ReasonCase{"NameWithANewline", {"{dir}/a\nb\x1b", "--start", "0", "--size", "1", "--output", kOut}, "bytecarve-cli: cannot open {dir}/a\\nb\\x1B: No such file or directory\n"},
        ReasonCase{"MissingOutputFolder", {"{src}", "--start", "0", "--size", "1", "--output", "{dir}/no\n/out"}, "bytecarve-cli: cannot write {dir}/no\\n/out: No such file or directory; {dir}/no\\n/out was not created\n"},
        ReasonCase{"OutputIsAFolder", {"{src}", "--start", "0", "--size", "1", "--output", "{dir}"}, "bytecarve-cli: cannot write {dir}: Is a directory\n"},
        ReasonCase{"VerifyInPlace", {"{src}", "--start", "0", "--size", "1", "--output", "/dev/null", "--verify"}, "bytecarve-cli: cannot verify /dev/null: only a file written by name can be read back; nothing was written\n"},
        ReasonCase{"DescriptorNotOpen", {"{src}", "--start", "0", "--size", "1", "--output", "/dev/fd/9"}, "bytecarve-cli: cannot write /dev/fd/9: Bad file descriptor; nothing was written\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The write itself fails part way: the file size limit lets 4 KiB of the
// 64 KiB block out, then refuses more. An existing destination keeps its old
// content, a new one is not created, and no temporary file is left.
TEST(Cli, FailedWriteKeepsTheOldDestinationAndCreatesNothing) {
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), test::Pattern(65536));
    test::WriteBytes(dir.Path("old"), {9, 9, 9});
    const auto limitFileSize = [] {
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    for (const char* name : {"old", "new"}) {
        SCOPED_TRACE(name);
        const std::string dest = dir.Path(name);
        const Outcome got =
            RunCliWith({dir.Path("src.bin"), "--start", "0", "--size", "0x10000", "--output", dest},
                       dir, limitFileSize);
        EXPECT_EQ(got.exitCode, 1);
        EXPECT_EQ(got.err,
                  "bytecarve-cli: cannot write " + dest + ": File too large; " + dest +
                      (name == std::string("old") ? " is unchanged\n" : " was not created\n"));
    }
    EXPECT_EQ(test::ReadBytes(dir.Path("old")), (std::vector<std::uint8_t>{9, 9, 9}));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"old", "src.bin"}));
}

// A dry run answers as the real run does, for the checks a save makes
// before it writes: the folder may take a new file, an existing file may be
// written. Run as an unprivileged user (nobody, when the tests run as
// root, whom no permission stops).
struct DryRunAgreement {
    const char* name;
    const char* dest;        // inside the test's folder
    int exitCode;
    const char* errAfterDest; // standard error after "bytecarve-cli: cannot write DEST"
};

std::ostream& operator<<(std::ostream& out, const DryRunAgreement& c) {
    return out << c.name;
}

class CliDryRunAgrees : public testing::TestWithParam<DryRunAgreement> {};

TEST_P(CliDryRunAgrees, WithTheRealRun) {
    const DryRunAgreement& c = GetParam();
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.Root().c_str(), 0755), 0);
    test::WriteBytes(dir.Path("src.bin"), test::Pattern(512));
    ASSERT_EQ(mkdir(dir.Path("locked").c_str(), 0755), 0);
    test::WriteBytes(dir.Path("locked/open"), {1});
    test::WriteBytes(dir.Path("protected"), {2});
    ASSERT_EQ(chmod(dir.Path("locked/open").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.Path("protected").c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.Path("locked").c_str(), 0555), 0);
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.Path("fifo").c_str(), 0666), 0);
    const std::string dest = dir.Path(c.dest);
    const std::vector<std::string> args{dir.Path("src.bin"), "--start", "0", "--size", "4",
                                        "--output", dest};
    std::vector<std::string> dryArgs = args;
    dryArgs.push_back("--dry-run");
    const Outcome dry = test::RunProgramAsOrdinaryUser(BYTECARVE_CLI, dryArgs);
    const Outcome real = test::RunProgramAsOrdinaryUser(BYTECARVE_CLI, args);
    EXPECT_EQ(dry.exitCode, c.exitCode);
    EXPECT_EQ(real.exitCode, c.exitCode);
    const std::string err =
        c.exitCode == 0 ? "" : "bytecarve-cli: cannot write " + dest + c.errAfterDest + "\n";
    EXPECT_EQ(dry.err, Replace(err, "{d}", dest));
    EXPECT_EQ(real.err, Replace(err, "{d}", dest));
    chmod(dir.Path("locked").c_str(), 0755);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, CliDryRunAgrees,
    testing::Values(
        DryRunAgreement{"NewFileInAFolderThatTakesNone", "locked/new", 1, ": Permission denied; {d} was not created"},
        DryRunAgreement{"FileThatMayNotBeWritten", "protected", 1, ": Permission denied; {d} is unchanged"},
        DryRunAgreement{"WritableFileInAFolderThatTakesNone", "locked/open", 0, ""},
        DryRunAgreement{"MissingFolder", "none/new", 1, ": No such file or directory; {d} was not created"},
        // The dry run opens a FIFO for writing without blocking, as the save does.
        DryRunAgreement{"FifoWithNoReader", "fifo", 1, ": No such device or address"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// A checksum, dry-run or JSON line that cannot be written fails the run
// with one line saying which lines were lost and why; so do --help and
// --version.
TEST(Cli, ReportLinesThatCannotBeWrittenFailTheRun) {
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), test::Pattern(512));
    const Outcome got = RunScript(Expand(R"SH(
cd {dir}
"$CLI" src.bin --start 0 --size 4 --output a --hash sha256 > /dev/full; echo "checksum $?"
"$CLI" src.bin --start 0 --size 4 --output b --dry-run > /dev/full; echo "dry run $?"
"$CLI" src.bin --start 0 --size 4 --output c --json > /dev/full; echo "json $?"
printf '0 +4 d\n4 +4 e\n' > list
"$CLI" src.bin --ranges list --hash md5,crc32 > /dev/full; echo "ranges $?"
"$CLI" --help > /dev/full; echo "help $?"
"$CLI" --version > /dev/full; echo "version $?"
)SH",
                                         dir),
                                  dir);
    EXPECT_EQ(got.out, "checksum 1\ndry run 1\njson 1\nranges 1\nhelp 1\nversion 1\n");
    EXPECT_EQ(got.err,
              "bytecarve-cli: cannot write the checksum lines to standard output: No space left on device; line 1 of 1 was not written\n"
              "bytecarve-cli: cannot write the dry-run lines to standard output: No space left on device; line 1 of 1 was not written\n"
              "bytecarve-cli: cannot write the JSON lines to standard output: No space left on device; line 1 of 1 was not written\n"
              "bytecarve-cli: cannot write the checksum lines to standard output: No space left on device; lines 1 to 4 of 4 were not written\n"
              "bytecarve-cli: cannot write the help to standard output: No space left on device\n"
              "bytecarve-cli: cannot write the version to standard output: No space left on device\n");
    // The blocks themselves were written; only their lines were lost.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a", "c", "d", "e", "list", "src.bin"}));
}

std::string Block(std::size_t from, std::size_t count) {
    const auto bytes = test::Pattern(512);
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Sources of any size or kind, and destinations that are descriptors, as a
// shell script uses them.
struct ScriptCase {
    const char* name;
    std::string script; // bash, $CLI the program, {src} (512 bytes) and {dir} expanded
    int exitCode;
    std::string err;                    // expected standard error
    std::optional<std::string> content; // expected content of {dir}/out; nullopt: absent
};

std::ostream& operator<<(std::ostream& out, const ScriptCase& c) {
    return out << c.name;
}

class CliScripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(CliScripts, ExitCodeErrorAndOutput) {
    const ScriptCase& c = GetParam();
    test::TempDir dir;
    test::WriteBytes(dir.Path("src.bin"), test::Pattern(512));
    const Outcome got = RunScript(Expand(c.script, dir), dir);
    EXPECT_EQ(got.exitCode, c.exitCode);
    EXPECT_EQ(got.err, Expand(c.err, dir));
    if (c.content) {
        const auto bytes = test::ReadBytes(dir.Path("out"));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *c.content);
    } else {
        EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
    }
}

// A 5 GiB sparse file with "ABCDEFGH" at 4 GiB + 16.
const std::string kMakeBig = "truncate -s 5G {dir}/big && printf ABCDEFGH | "
                             "dd of={dir}/big bs=1 seek=4294967312 conv=notrunc status=none && ";
const std::string kCut = "\"$CLI\" {src} --start 2 --size 4 ";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, CliScripts,
    testing::Values(
        ScriptCase{"CutAbove4GiBOfASparseFile", kMakeBig + "\"$CLI\" {dir}/big --start 0x100000012 --size 4 --output {dir}/out", 0, "", "CDEF"},
        ScriptCase{"EndAbove4GiBOfASparseFile", kMakeBig + "\"$CLI\" {dir}/big --start 0x10000000E --end 0x100000011 --output {dir}/out", 0, "", std::string("\0\0AB", 4)},
        ScriptCase{"EmptyBlockAt2GiBOfASparseFile", "truncate -s 5G {dir}/big && \"$CLI\" {dir}/big --start 0x80000000 --size 0 --output {dir}/out", 0, "", ""},
        ScriptCase{"PastTheEndOfASparseFile", "truncate -s 5G {dir}/big && \"$CLI\" {dir}/big --start 13FFFFFFF --size 2 --output {dir}/out", 1, "bytecarve-cli: the block 0x13FFFFFFF..0x140000000 ends past the end of {dir}/big (0x140000000 bytes)\n", std::nullopt},
        ScriptCase{"StandardInputLongEnough", "cat {src} | \"$CLI\" - --start 1F0 --size 0x10 --output {dir}/out", 0, "", Block(496, 16)},
        ScriptCase{"StandardInputEndsInTheBlock", "cat {src} | \"$CLI\" - --start 1F0 --size 0x11 --output {dir}/out", 1, "bytecarve-cli: standard input ended at 0x200, before the end of the block 0x1F0..0x200; {dir}/out was not created\n", std::nullopt},
        ScriptCase{"StandardInputEndsBeforeTheBlock", "cat {src} | \"$CLI\" - --start 0x201 --size 1 --output {dir}/out", 1, "bytecarve-cli: standard input ended at 0x200, before the start of the block 0x201..0x201; {dir}/out was not created\n", std::nullopt},
        // Every line that the short stream fails says what became of its file.
        ScriptCase{"ShortStreamFailsEachLaterLineTheSameWay", "printf old > {dir}/out && printf '0x1F0 +0x20 {dir}/new\\n0x300 +1 {dir}/out\\n' > {dir}/list && cat {src} | \"$CLI\" - --ranges {dir}/list", 1, "bytecarve-cli: {dir}/list line 1: standard input ended at 0x200, before the end of the block 0x1F0..0x20F; {dir}/new was not created\nbytecarve-cli: {dir}/list line 2: standard input ended at 0x200, before the start of the block 0x300..0x300; {dir}/out is unchanged\n", "old"},
        ScriptCase{"ShortInputKeepsTheOldFile", "printf old > {dir}/out && cat {src} | \"$CLI\" - --start 0x100 --size 0x101 --output {dir}/out", 1, "bytecarve-cli: standard input ended at 0x200, before the end of the block 0x100..0x200; {dir}/out is unchanged\n", "old"},
        ScriptCase{"EmptyInputToStandardOutput", "printf '' | \"$CLI\" - --start 0 --size 0x20 --output - > {dir}/out", 1, "bytecarve-cli: standard input ended at 0x0, before the end of the block 0x0..0x1F; nothing was written\n", std::string()},
        ScriptCase{"ShortInputToStandardOutput", "cat {src} | \"$CLI\" - --start 1F0 --size 0x20 --output - > {dir}/out", 1, "bytecarve-cli: standard input ended at 0x200, before the end of the block 0x1F0..0x20F; the block's first 0x10 bytes went to standard output\n", Block(496, 16)},
        ScriptCase{"StandardInputFromAFile", "\"$CLI\" - --start 0x10 --size 0x20 --output {dir}/out < {src}", 0, "", Block(16, 32)},
        ScriptCase{"FifoSource", "mkfifo {dir}/fifo && { cat {src} > {dir}/fifo & } && \"$CLI\" {dir}/fifo --start 1FC --size 4 --output {dir}/out", 0, "", Block(508, 4)},
        ScriptCase{"CharacterDevice", "\"$CLI\" /dev/zero --start 0x100000 --size 3 --output {dir}/out", 0, "", std::string(3, '\0')},
        // /proc states a length of 0; the content is the program's own command line.
        ScriptCase{"ProcFile", "\"$CLI\" /proc/self/cmdline --start 0 --size 0x$(printf %x ${#CLI}) --output {dir}/out && [ \"$(cat {dir}/out)\" = \"$CLI\" ] && printf ok > {dir}/out", 0, "", "ok"},
        ScriptCase{"StandardOutputAfterAHeader", "{ echo HEADER; " + kCut + "--output /dev/stdout; echo TRAILER; } > {dir}/out", 0, "", "HEADER\n" + Block(2, 4) + "TRAILER\n"},
        ScriptCase{"AppendingStandardOutput", "echo HEADER > {dir}/out && { " + kCut + "--output /dev/stdout; echo TRAILER; } >> {dir}/out", 0, "", "HEADER\n" + Block(2, 4) + "TRAILER\n"},
        ScriptCase{"DashAfterAHeader", "{ echo HEADER; " + kCut + "--output -; } > {dir}/out", 0, "", "HEADER\n" + Block(2, 4)},
        ScriptCase{"ProcSelfDescriptor", "{ echo HEADER >&3; " + kCut + "--output /proc/self/fd/3; } 3> {dir}/out", 0, "", "HEADER\n" + Block(2, 4)},
        ScriptCase{"LinkToStandardOutput", "ln -s /dev/stdout {dir}/link && { echo HEADER; " + kCut + "--output {dir}/link; } > {dir}/out", 0, "", "HEADER\n" + Block(2, 4)},
        ScriptCase{"StandardOutputIntoAPipe", kCut + "--output /dev/stdout | cat > {dir}/out", 0, "", Block(2, 4)},
        ScriptCase{"StandardErrorIntoAFile", "{ echo HEADER >&2; " + kCut + "--output /dev/stderr; } 2> {dir}/out", 0, "", "HEADER\n" + Block(2, 4)},
        // 4 MiB cannot fit in the pipe, so the reader quits before the writer is done.
        ScriptCase{"ReaderQuitsEarly", "truncate -s 4M {dir}/big && \"$CLI\" {dir}/big --start 0 --size 0x400000 --output - | head -c 10 > {dir}/out", 1, "bytecarve-cli: cannot write standard output: Broken pipe; standard output may hold part of the block\n", std::string(10, '\0')},
        ScriptCase{"FifoWithoutReader", "mkfifo {dir}/fifo && \"$CLI\" {src} --start 0 --size 1 --output {dir}/fifo", 1, "bytecarve-cli: cannot write {dir}/fifo: No such device or address\n", std::nullopt},
        // The source is never a destination, by any name that leads to it.
        ScriptCase{"SourceIsNeverTheDestination", "cp {src} {dir}/out && \"$CLI\" {dir}/out --start 0x10 --size 0x20 --output {dir}/out", 1, "bytecarve-cli: {dir}/out is the source; nothing was written\n", Block(0, 512)},
        ScriptCase{"SourceByAnotherSpelling", "cp {src} {dir}/out && cd {dir} && \"$CLI\" out --start 0x10 --size 0x20 --output ./out", 1, "bytecarve-cli: ./out is the source; nothing was written\n", Block(0, 512)},
        ScriptCase{"SourceThroughALink", "cp {src} {dir}/out && ln -s out {dir}/link && \"$CLI\" {dir}/out --start 0x10 --size 0x20 --output {dir}/link --dry-run", 1, "bytecarve-cli: {dir}/link is the source; nothing was written\n", Block(0, 512)},
        ScriptCase{"SourceThroughAHardLink", "cp {src} {dir}/out && ln {dir}/out {dir}/hard && \"$CLI\" {dir}/out --start 0x10 --size 0x20 --output {dir}/hard", 1, "bytecarve-cli: {dir}/hard is the source; nothing was written\n", Block(0, 512)},
        ScriptCase{"StandardInputIsTheDestination", "cp {src} {dir}/out && \"$CLI\" - --start 0x10 --size 0x20 --output {dir}/out < {dir}/out", 1, "bytecarve-cli: {dir}/out is the source; nothing was written\n", Block(0, 512)},
        ScriptCase{"RangesLineIsTheSource", "cp {src} {dir}/out && printf '0 +4 {dir}/a\\n0x10 +4 {dir}/out\\n' > {dir}/list && \"$CLI\" {dir}/out --ranges {dir}/list", 1, "bytecarve-cli: {dir}/list line 2: {dir}/out is the source; nothing was written\n", Block(0, 512)}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Each hash against the coreutils tool (and python3's zlib for CRC-32) on
// random data larger than the copy buffer, cut at an unaligned offset, from a
// file and from a pipe; `sha256sum -c` and its siblings accept the lines.
TEST(Cli, HashesAgreeWithTheCoreutilsTools) {
    test::TempDir dir;
    const Outcome got = RunScript(Expand(R"SH(
cd {dir}
head -c 3000000 /dev/urandom > r.bin
tail -c +12346 r.bin | head -c 2500000 > expected
for a in sha256 sha512 sha1 md5 crc32; do
    "$CLI" r.bin --start 0n12345 --size 0n2500000 --output "cut $a" --hash $a > "$a.sums"
    cat r.bin | "$CLI" - --start 0n12345 --size 0n2500000 --output "piped $a" --hash $a > "$a.piped"
    cmp -s expected "cut $a" && cmp -s expected "piped $a" || echo "$a: wrong bytes"
    if [ $a = crc32 ]; then
        want=$(python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(open("expected", "rb").read()))')
    else
        want=$(${a}sum < expected | cut -d' ' -f1)
        ${a}sum -c --strict --quiet "$a.sums" || echo "$a: ${a}sum -c refused"
    fi
    [ "$(cat "$a.sums")" = "${a^^} (cut $a) = $want" ] || echo "$a: $(cat "$a.sums") is not $want"
    [ "$(cat "$a.piped")" = "${a^^} (piped $a) = $want" ] || echo "$a: piped $(cat "$a.piped")"
done
)SH",
                                         dir),
                                  dir);
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
}

// A name with a newline or a backslash is escaped in the line the way
// sha256sum escapes it, so that `sha256sum -c` still finds the file.
TEST(Cli, HashLineOfAnOddNameIsCheckable) {
    test::TempDir dir;
    const Outcome got = RunScript(Expand(R"SH(
cd {dir}
head -c 1000 /dev/urandom > r.bin
"$CLI" r.bin --start 0 --size 0x10 --output $'a\nb\\c' --hash sha256 > sums
head -c 1 sums; echo
sha256sum -c --quiet sums
)SH",
                                         dir),
                                  dir);
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, "\\\n");
}

// A 30 MB cut with four hashes and --verify, from a file (the system
// copies, the hashes read the new file back) and from a pipe (through the
// buffers): the hashes' workers, the copy and the read-back all run at
// once, many pieces each. Every line passes its coreutils tool's check.
TEST(Cli, ThirtyMegabytesWithFourHashesAndVerify) {
    test::TempDir dir;
    const Outcome got = RunScript(Expand(R"SH(
cd {dir}
head -c 31000000 /dev/urandom > r.bin
tail -c +4100 r.bin | head -c 30000000 > expected
"$CLI" r.bin --start 0n4099 --size 0n30000000 --output cut --hash sha256,sha512,sha1,md5 --verify > sums
cat r.bin | "$CLI" - --start 0n4099 --size 0n30000000 --output piped --hash sha256,sha512,sha1,md5 --verify >> sums
cmp -s expected cut && cmp -s expected piped || echo "wrong bytes"
for a in sha256 sha512 sha1 md5; do
    grep "^${a^^} " sums | ${a}sum -c --strict --quiet || echo "$a: ${a}sum -c refused"
done
[ "$(wc -l < sums)" = 8 ] || echo "$(wc -l < sums) lines"
)SH",
                                         dir),
                                  dir);
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
}

// The same ranges from the file and from a pipe, read once: the blocks out
// of order in the list, adjacent, across the 1 MiB buffer, empty.
TEST(Cli, RangesFromAPipeMatchTheFile) {
    test::TempDir dir;
    const Outcome got = RunScript(Expand(R"SH(
cd {dir}
head -c 3000000 /dev/urandom > r.bin
mkdir file pipe
cat > list <<'END'
# out of order on purpose
0x100000 +0n1000000 OUT/across
0 +0n100 OUT/first
0n100 +0n28 OUT/adjacent
0n2000000 +0 OUT/empty
2DC6B0 -1 OUT/tail
END
sed s/OUT/file/ list > file.list
sed s/OUT/pipe/ list > pipe.list
"$CLI" r.bin --ranges file.list --hash sha256 > file.sums
cat r.bin | "$CLI" - --ranges pipe.list --hash sha256 > pipe.sums
echo "pipe exit $?"
for f in first adjacent across empty; do cmp -s file/$f pipe/$f || echo "$f differs"; done
sha256sum -c --quiet file.sums
sed 's/ = .*//' file.sums
# the tail counts back from the end: refused on a pipe, the others written
[ -e pipe/tail ] && echo "pipe/tail written"
"$CLI" r.bin --start 0 --size 0n100 --output first.bin && cmp -s first.bin file/first || echo "first is wrong"
"$CLI" r.bin --start 0x100000 --size 0n1000000 --output across.bin && cmp -s across.bin file/across || echo "across is wrong"
)SH",
                                         dir),
                                  dir);
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, "pipe exit 1\n"
                       "SHA256 (file/first)\n"
                       "SHA256 (file/adjacent)\n"
                       "SHA256 (file/across)\n"
                       "SHA256 (file/empty)\n"
                       "SHA256 (file/tail)\n");
    EXPECT_EQ(got.err, "bytecarve-cli: pipe.list line 6: END -0x1 counts back from the end of "
                       "standard input, whose size is not known before it is read; give the "
                       "offset from its start\n");
}

// Overlapping blocks: cut from a file; from a pipe, which is read once, the
// later one is refused with both lines named and the others are written.
// The list may come from standard input when the source does not.
TEST(Cli, OverlapsOnAPipeAreRefused) {
    test::TempDir dir;
    const Outcome got = RunScript(Expand(R"SH(
cd {dir}
head -c 4096 /dev/urandom > r.bin
printf '0 +0x800 a\n0x400 +0x800 b\nC00 +0x10 c\n' > list
printf '0 +0x800 a\n0x400 +0x800 b\nC00 +0x10 c\n' | "$CLI" r.bin --ranges - && echo "file:" $(stat -c %s a b c)
rm a b c
cat r.bin | "$CLI" - --ranges list
echo "pipe exit $?: $(ls)"
cmp <(head -c 2048 r.bin) a && echo "a is right"
"$CLI" - --ranges - < list
echo "both standard input: $?"
)SH",
                                         dir),
                                  dir);
    EXPECT_EQ(got.out, "file: 2048 2048 16\n"
                       "pipe exit 1: a\nc\nlist\nr.bin\n"
                       "a is right\n"
                       "both standard input: 2\n");
    EXPECT_TRUE(got.err.starts_with(
        "bytecarve-cli: list line 2: the block 0x400..0xBFF overlaps the block 0x0..0x7FF of line "
        "1; standard input is read once, in order, so blocks of it may not overlap\n"
        "bytecarve-cli: --ranges - reads standard input, which is already the source\n"))
        << got.err;
}

// The completion as bash runs it: options not used yet, file names for the
// source and --output (also after "="), nothing for a hexadecimal value.
TEST(Cli, BashCompletion) {
    test::TempDir dir;
    test::WriteBytes(dir.Path("firmware.bin"), {1});
    const Outcome got = RunScript(Expand(R"(source )" BYTECARVE_COMPLETION R"(
cd {dir}
complete -p bytecarve-cli
t() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _bytecarve_cli; echo "${COMPREPLY[*]}"; }
t bytecarve-cli --s
t bytecarve-cli x --size 1 --s
t bytecarve-cli fir
t bytecarve-cli x --output = fir
t bytecarve-cli x --start ""
t bytecarve-cli x --hash sha5
t bytecarve-cli x --hash = md5,sha
t bytecarve-cli x --ranges fir
t bytecarve-cli x --d
)",
                                         dir),
                                  dir);
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, "complete -F _bytecarve_cli bytecarve-cli\n"
                       "--start --size\n"
                       "--start\n"
                       "firmware.bin\n"
                       "firmware.bin\n"
                       "\n"
                       "sha512\n"
                       "md5,sha256 md5,sha512 md5,sha1\n"
                       "firmware.bin\n"
                       "--decimal --dry-run\n");
}

std::string ReadText(const char* path) {
    const test::Bytes bytes = test::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The words of the completion's line "    local NAME=\"...\"".
std::string CompletionList(const std::string& script, const std::string& name) {
    const std::string key = "local " + name + "=\"";
    const auto at = script.find(key);
    if (at == std::string::npos)
        return "(no " + name + ")";
    const auto from = at + key.size();
    return script.substr(from, script.find('"', from) - from);
}

// The completion and the manual page's option list say what the option
// table says: a new option added to the table alone fails here.
TEST(Cli, CompletionAndManualPageFollowTheOptionTable) {
    std::map<cli::ValueKind, std::string> byKind;
    std::string synopses;
    for (const cli::OptionSpec& option : cli::Options()) {
        // Appended piece by piece: GCC 12 at -O2 warns wrongly (-Wrestrict,
        // GCC bug 105329) about the insert a `" " + std::string` makes, and
        // about the replace below.
        std::string& list = byKind[option.kind];
        if (!list.empty())
            list += ' ';
        list += option.name;
        synopses += std::string(option.name) + (*option.placeholder ? " " : "") +
                    option.placeholder + "\n";
    }
    const std::string script = ReadText(BYTECARVE_COMPLETION);
    EXPECT_EQ(CompletionList(script, "numbers"), byKind[cli::ValueKind::Number]);
    EXPECT_EQ(CompletionList(script, "files"), byKind[cli::ValueKind::File]);
    EXPECT_EQ(CompletionList(script, "lists"), byKind[cli::ValueKind::Algorithms]);
    EXPECT_EQ(CompletionList(script, "switches"), byKind[cli::ValueKind::None]);
    std::string algorithms; // the names with ", " between them, now " "
    for (const char c : HashAlgorithmNames())
        if (c != ' ')
            algorithms += c == ',' ? ' ' : c;
    EXPECT_EQ(CompletionList(script, "algorithms"), algorithms);

    // ".TP" then ".BI \-\-start " OFFSET"" or ".B \-\-verify", in the
    // OPTIONS section.
    const std::string page = ReadText(BYTECARVE_MAN_PAGE);
    const auto section = page.find("\n.SH OPTIONS\n");
    ASSERT_NE(section, std::string::npos);
    const std::string options = page.substr(section, page.find("\n.SH ", section + 1) - section);
    std::string listed;
    for (auto at = options.find("\n.TP\n"); at != std::string::npos;
         at = options.find("\n.TP\n", at + 1)) {
        const auto from = at + 5;
        std::string line = options.substr(from, options.find('\n', from) - from);
        line = line.substr(line.find(' ') + 1);
        std::string plain;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-')
                continue;
            else if (line[i] != '"')
                plain += line[i];
        // The quoted argument of .BI starts with its blank.
        if (const auto blanks = plain.find("  "); blanks != std::string::npos)
            plain.erase(blanks, 1);
        listed += plain + "\n";
    }
    EXPECT_EQ(listed, synopses);
}

// The section of a manual page's source from ".SH NAME" to the next ".SH".
std::string ManSection(const std::string& page, const std::string& name) {
    const auto at = page.find("\n.SH " + name + "\n");
    if (at == std::string::npos)
        return "";
    const auto from = at + 6 + name.size();
    return page.substr(from, page.find("\n.SH ", from) - from);
}

// What a reader sees of a manual page's source, one line per output line
// that a request such as .br, .PP or .RS starts: the font requests (.B,
// .I, .BR, .RI, ...) and plain text run on, each request's arguments
// joined the way troff joins them; "\-" becomes "-" and "\(dq" '"'.
std::vector<std::string> ManLines(const std::string& source) {
    std::vector<std::string> shown{""};
    const auto add = [&shown](const std::string& text) {
        if (!shown.back().empty() && !text.empty())
            shown.back() += ' ';
        shown.back() += text;
    };
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        for (const auto& [escape, plain] : {std::pair{"\\-", "-"}, std::pair{"\\(dq", "\""}})
            for (auto at = line.find(escape); at != std::string::npos; at = line.find(escape, at))
                line.replace(at, std::string(escape).size(), plain);
        if (!line.starts_with(".")) {
            add(line);
            continue;
        }
        const auto blank = std::min(line.find(' '), line.size());
        const std::string request = line.substr(1, blank - 1);
        const bool fonts = request.find_first_not_of("BIR") == std::string::npos;
        if (!fonts) { // a break
            if (!shown.back().empty())
                shown.emplace_back();
            continue;
        }
        // The arguments: blank-separated words, or "quoted blanks".
        std::vector<std::string> words;
        bool quoted = false, inWord = false;
        for (std::size_t i = blank; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                if (!inWord)
                    words.emplace_back();
                inWord = true;
            } else if (c == ' ' && !quoted) {
                inWord = false;
            } else {
                if (!inWord)
                    words.emplace_back();
                inWord = true;
                words.back() += c;
            }
        }
        std::string text; // .B and .I set their words apart, .BR and the like join them
        for (const std::string& word : words)
            text += (request.size() == 1 && !text.empty() ? " " : "") + word;
        add(text);
    }
    if (shown.back().empty())
        shown.pop_back();
    return shown;
}

using Words = std::vector<std::string>;

// Every list of words a synopsis form stands for, from tokens[at] to the
// bracket that closes the group: "( a | b )" is either one, "[ a ]" a or
// nothing.
std::vector<Words> Choices(const Words& tokens, std::size_t& at) {
    std::vector<Words> done, current{{}};
    while (at < tokens.size() && tokens[at] != ")" && tokens[at] != "]") {
        const std::string token = tokens[at++];
        if (token == "|") {
            done.insert(done.end(), current.begin(), current.end());
            current = {{}};
            continue;
        }
        std::vector<Words> item{{token}};
        if (token == "(" || token == "[") {
            item = Choices(tokens, at);
            ++at; // the closing bracket
            if (token == "[")
                item.emplace_back();
        }
        std::vector<Words> longer;
        for (const Words& head : current)
            for (const Words& tail : item) {
                Words both = head;
                both.insert(both.end(), tail.begin(), tail.end());
                longer.push_back(both);
            }
        current = longer;
    }
    done.insert(done.end(), current.begin(), current.end());
    return done;
}

// "[--start OFFSET]" -> "[", "--start", "OFFSET", "]".
Words SynopsisTokens(const std::string& line) {
    Words tokens;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        std::size_t from = 0, to = word.size();
        while (from < to && (word[from] == '(' || word[from] == '['))
            tokens.push_back(word.substr(from++, 1));
        std::size_t closing = to;
        while (closing > from && (word[closing - 1] == ')' || word[closing - 1] == ']'))
            --closing;
        tokens.push_back(word.substr(from, closing - from));
        for (std::size_t i = closing; i < to; ++i)
            tokens.push_back(word.substr(i, 1));
    }
    return tokens;
}

std::string Joined(const Words& words) {
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// The manual page's synopsis and examples say what the parser takes: every
// command line a synopsis form stands for is taken, the forms show every
// choice of --start, --end and --size the parser takes and no other, and
// every example parses.
TEST(Cli, ManualPageFollowsTheParser) {
    const std::string page = ReadText(BYTECARVE_MAN_PAGE);
    const std::map<std::string, std::string> values{
        {"SOURCE", "s.bin"}, {"OFFSET", "0x10"}, {"SIZE", "0x10"},
        {"DEST", "out.bin"}, {"FILE", "list.txt"}};
    const std::set<std::string> blockNames{"--start", "--end", "--size"};
    std::set<std::set<std::string>> shown; // the block options of each form
    const std::vector<std::string> synopsis = ManLines(ManSection(page, "SYNOPSIS"));
    ASSERT_FALSE(synopsis.empty());
    for (const std::string& line : synopsis) {
        const Words tokens = SynopsisTokens(line);
        ASSERT_EQ(tokens.front(), "bytecarve-cli") << line;
        std::size_t at = 1;
        for (const Words& form : Choices(tokens, at)) {
            Words args;
            std::set<std::string> block;
            for (const std::string& word : form) {
                if (word == "OPTIONS")
                    continue;
                args.push_back(values.contains(word) ? values.at(word) : word);
                if (blockNames.contains(word))
                    block.insert(word);
            }
            const cli::CommandLine parsed = cli::ParseCommandLine(args);
            EXPECT_NE(parsed.action, cli::CommandLine::Action::UsageError)
                << Joined(form) << ": " << parsed.error;
            if (!block.empty())
                shown.insert(block);
        }
    }
    std::set<std::set<std::string>> taken;
    for (int choice = 1; choice < 8; ++choice) {
        Words args{"s.bin", "--output", "out.bin"};
        std::set<std::string> block;
        int bit = 1;
        for (const std::string& name : blockNames) {
            if (choice & bit) {
                args.insert(args.end(), {name, "0x10"});
                block.insert(name);
            }
            bit <<= 1;
        }
        if (cli::ParseCommandLine(args).action == cli::CommandLine::Action::Cut)
            taken.insert(block);
    }
    EXPECT_EQ(shown, taken);

    // "xz -dc fw.img.xz | bytecarve-cli - --ranges parts.txt > SUMS": the
    // words after the program name up to the shell's next operator; a
    // shell variable stands for a number.
    int examples = 0;
    for (const std::string& line : ManLines(ManSection(page, "EXAMPLES"))) {
        const std::string program = "bytecarve-cli ";
        for (auto at = line.find(program); at != std::string::npos;
             at = line.find(program, at + 1)) {
            const std::string command = line.substr(at + program.size());
            std::istringstream words(command.substr(0, command.find_first_of("|>;")));
            Words args;
            for (std::string word; words >> word;) {
                std::erase(word, '"');
                args.push_back(word.starts_with("$") ? "0x10" : word);
            }
            const cli::CommandLine parsed = cli::ParseCommandLine(args);
            EXPECT_EQ(parsed.action, cli::CommandLine::Action::Cut)
                << "bytecarve-cli " << Joined(args) << ": " << parsed.error;
            ++examples;
        }
    }
    EXPECT_GT(examples, 0);
}

// The tests' one way to become another user reaches a program that user
// cannot: a build inside a folder of mode 0700 (a checkout under /root) is
// run from a copy placed where they can, and runs as them.
BYTECARVE_TESTS_NEED_ROOT(OtherUser);

TEST(OtherUser, RunsAProgramInAFolderOnlyItsOwnerEnters) {
    BYTECARVE_SKIP_UNLESS_ROOT("running a program as another user");
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.Root().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.Path("private").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.Path("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.Path("open").c_str(), 0777), 0);
    const std::string program = dir.Path("private/bytecarve-cli");
    std::filesystem::copy_file(BYTECARVE_CLI, program);
    test::WriteBytes(dir.Path("src.bin"), test::Pattern(16));
    ASSERT_EQ(chmod(dir.Path("src.bin").c_str(), 0644), 0);
    ASSERT_FALSE(test::SucceedsAs(test::kNobody, [&] { return access(program.c_str(), X_OK) == 0; }));

    const Outcome got = test::RunProgramAs(
        test::kNobody, program,
        {dir.Path("src.bin"), "--start", "0", "--size", "4", "--output", dir.Path("open/out")});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    struct stat st;
    ASSERT_EQ(stat(dir.Path("open/out").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, test::kNobody.uid);
    EXPECT_EQ(test::ReadBytes(dir.Path("open/out")), test::Bytes(test::Pattern(4)));
}

} // namespace
} // namespace bytecarve
