// bytecarve-cli.exe as a Windows script or shell sees it: path forms of
// Windows, names in any script, destinations Windows protects, devices, and
// binary standard output.

#include "Process.h"
#include "TempDir.h"
#include "WindowsPaths.h"
#include "platform/win32/Win32.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace bytecarve {
namespace {

using test::Pattern;
using test::ReadBytes;
using test::TempDir;
using test::Wide;
using test::WithSlashes;
using test::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// A name as bytecarve-cli's messages show it: as given, backslashes and
// all (only control characters, which no Windows name holds, are escaped).
std::string Shown(const std::string& name) {
    return name;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

class WindowsCli : public testing::Test {
protected:
    void SetUp() override { WriteBytes(dir.Path("src.bin"), source); }

    // Cuts bytes [16, 48) of the source to output.
    test::Outcome Cut(const std::string& sourcePath, const std::string& output,
                      const std::string& workingFolder = "") const {
        return test::Run(test::ProgramBeside("bytecarve-cli"),
                         {sourcePath, "--start", "0x10", "--size", "0x20", "--output", output},
                         workingFolder);
    }
    Bytes Block() const { return Bytes(source.begin() + 16, source.begin() + 48); }

    TempDir dir;
    const Bytes source = Pattern(512);
};

struct PathForm {
    const char* name;
    std::string (*source)(const TempDir&);
    std::string (*output)(const TempDir&);
    bool fromTheFolder; // run with the folder as the working folder
    const char* written;
};

std::ostream& operator<<(std::ostream& out, const PathForm& form) {
    return out << form.name;
}

class WindowsCliPaths : public WindowsCli, public testing::WithParamInterface<PathForm> {};

TEST_P(WindowsCliPaths, CutLandsWhereThePathSays) {
    const PathForm& form = GetParam();
    std::filesystem::create_directory(test::FromUtf8(dir.Path("sub")));
    WriteBytes(dir.Path("源-ü.bin"), source);
    const test::Outcome got =
        Cut(form.source(dir), form.output(dir), form.fromTheFolder ? dir.Root() : "");
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(ReadBytes(dir.Path(form.written)), Block());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Forms, WindowsCliPaths,
    testing::Values(
        PathForm{"DriveLetterAndBackslashes",
                 [](const TempDir& d) { return d.Root() + "\\src.bin"; },
                 [](const TempDir& d) { return d.Root() + "\\out.bin"; }, false, "out.bin"},
        PathForm{"ForwardSlashes",
                 [](const TempDir& d) { return WithSlashes(d.Root()) + "/src.bin"; },
                 [](const TempDir& d) { return WithSlashes(d.Root()) + "/sub/out.bin"; }, false, "sub/out.bin"},
        PathForm{"RelativeWithBackslash",
                 [](const TempDir&) { return std::string("src.bin"); },
                 [](const TempDir&) { return std::string("sub\\out.bin"); }, true, "sub/out.bin"},
        PathForm{"NonAsciiNames",
                 [](const TempDir& d) { return d.Path("源-ü.bin"); },
                 [](const TempDir& d) { return d.Path("блок-\xF0\x9F\x94\xA7.bin"); }, false, "блок-\xF0\x9F\x94\xA7.bin"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(WindowsCli, NonAsciiNameInAMessageIsTheSameUtf8) {
    const std::string missing = dir.Path("нет-缺.bin");
    const test::Outcome got = Cut(missing, dir.Path("out.bin"));
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_TRUE(StartsWith(got.err, "bytecarve-cli: cannot open " + Shown(missing) + ": "))
        << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
}

TEST_F(WindowsCli, ExistingFileIsReplacedWithNothingLeftBeside) {
    WriteBytes(dir.Path("out.bin"), Pattern(5000));
    const test::Outcome got = Cut(dir.Path("src.bin"), dir.Path("out.bin"));
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(ReadBytes(dir.Path("out.bin")), Block());
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"out.bin", "src.bin"}));
}

// An existing destination given by a name relative to the working folder is
// replaced like any other (the replace call needs the folder spelled out).
TEST_F(WindowsCli, ExistingFileGivenByARelativeNameIsReplaced) {
    std::filesystem::create_directory(test::FromUtf8(dir.Path("sub")));
    for (const std::string name : {"out.bin", "sub\\x", "sub/y"}) {
        const std::string inFolder = dir.Path(name);
        WriteBytes(inFolder, Pattern(5000));
        const test::Outcome got = Cut("src.bin", name, dir.Root());
        EXPECT_EQ(got.exitCode, 0) << name << ": " << got.err;
        EXPECT_EQ(ReadBytes(inFolder), Block()) << name;
    }
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"out.bin", "src.bin", "sub"}));
    std::vector<std::string> inSub;
    for (const auto& entry : std::filesystem::directory_iterator(test::FromUtf8(dir.Path("sub"))))
        inSub.push_back(test::Utf8(entry.path().filename()));
    std::sort(inSub.begin(), inSub.end());
    EXPECT_EQ(inSub, (std::vector<std::string>{"x", "y"}));
}

// A failed cut names the destination as it was given: backslashes single,
// a relative name left relative.
TEST_F(WindowsCli, MessagesShowTheNameAsGiven) {
    const std::string readOnly = dir.Path("read-only.bin");
    WriteBytes(readOnly, {2, 2});
    ASSERT_TRUE(SetFileAttributesW(Wide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    for (const auto& [given, folder] : {std::pair<std::string, std::string>{readOnly, ""},
                                        {"read-only.bin", dir.Root()},
                                        {"missing\\out.bin", dir.Root()}}) {
        const test::Outcome got = Cut(dir.Path("src.bin"), given, folder);
        EXPECT_EQ(got.exitCode, 1) << given;
        EXPECT_TRUE(StartsWith(got.err, "bytecarve-cli: cannot write " + given + ": ")) << got.err;
        EXPECT_TRUE(EndsWith(got.err, given == "missing\\out.bin"
                                          ? "; missing\\out.bin was not created\n"
                                          : "; " + given + " is unchanged\n"))
            << got.err;
    }
    SetFileAttributesW(Wide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(readOnly), (Bytes{2, 2}));
}

// Destinations Windows protects: the cut is refused with the same message
// as on Linux, and nothing changes.
TEST_F(WindowsCli, ProtectedDestinationsAreRefusedAndKept) {
    const std::string held = dir.Path("held.bin"), readOnly = dir.Path("read-only.bin");
    WriteBytes(held, {1, 1});
    WriteBytes(readOnly, {2, 2});
    ASSERT_TRUE(SetFileAttributesW(Wide(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    test::Child holder(test::SelfPath(), {"--hold", held});
    ASSERT_EQ(holder.ReadLine(), "held");
    for (const std::string& path : {held, readOnly}) {
        const test::Outcome got = Cut(dir.Path("src.bin"), path);
        EXPECT_EQ(got.exitCode, 1) << path;
        EXPECT_TRUE(StartsWith(got.err, "bytecarve-cli: cannot write " + Shown(path) + ": "))
            << got.err;
        EXPECT_TRUE(EndsWith(got.err, "; " + Shown(path) + " is unchanged\n")) << got.err;
    }
    for (const std::string& folder : {dir.Root(), dir.Root() + "\\"}) {
        const test::Outcome got = Cut(dir.Path("src.bin"), folder);
        EXPECT_EQ(got.exitCode, 1) << folder;
        EXPECT_TRUE(StartsWith(got.err, "bytecarve-cli: cannot write " + Shown(folder) + ": "))
            << got.err;
    }
    EXPECT_EQ(holder.Finish(), 0);
    SetFileAttributesW(Wide(readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadBytes(held), (Bytes{1, 1}));
    EXPECT_EQ(ReadBytes(readOnly), (Bytes{2, 2}));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"held.bin", "read-only.bin", "src.bin"}));
}

// The source is never a destination, whatever the spelling of its name:
// another case, the other separator, a relative name, the name of its own
// data stream (which Windows opens as the file itself), on either side.
TEST_F(WindowsCli, TheSourceIsNeverTheDestination) {
    std::string otherSeparator = dir.Path("src.bin");
    for (char& c : otherSeparator)
        c = c == '\\' ? '/' : c == '/' ? '\\' : c;
    const std::pair<std::string, std::string> spellings[] = {
        {"src.bin", "SRC.BIN"},        {"src.bin", ".\\src.bin"},     {"src.bin", otherSeparator},
        {"src.bin", "src.bin::$DATA"}, {"src.bin", "SRC.BIN::$data"}, {"src.bin::$DATA", "src.bin"},
    };
    for (const auto& [sourceName, output] : spellings) {
        const test::Outcome got = Cut(sourceName, output, dir.Root());
        EXPECT_EQ(got.exitCode, 1) << output;
        EXPECT_EQ(got.err, "bytecarve-cli: " + Shown(output) + " is the source; nothing was written\n");
        EXPECT_EQ(ReadBytes(dir.Path("src.bin")), source);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"src.bin"});
    }
    // A dry run refuses it the same way.
    const test::Outcome dry =
        test::Run(test::ProgramBeside("bytecarve-cli"),
                  {"src.bin", "--start", "0", "--size", "1", "--output", "SRC.BIN", "--dry-run"},
                  dir.Root());
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_EQ(dry.out, "");
}

TEST_F(WindowsCli, StandardOutputIntoAPipeIsBinary) {
    const test::Outcome got =
        test::Run(test::ProgramBeside("bytecarve-cli"),
                  {dir.Path("src.bin"), "--start", "0", "--size", "0x200", "--output", "-"});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(Bytes(got.out.begin(), got.out.end()), source)
        << "bytes 0A, 0D and 1A must pass untranslated";
}

// Every line goes through the one writer of standard output: into a pipe
// or a file, lines end in LF alone, --help and --version as much as the
// checksum and dry-run lines.
TEST_F(WindowsCli, LinesIntoAPipeEndInLineFeedsAlone) {
    const std::string cli = test::ProgramBeside("bytecarve-cli");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"},
          std::vector<std::string>{dir.Path("src.bin"), "--start", "0", "--size", "4", "--output",
                                   dir.Path("out"), "--hash", "crc32,md5"},
          std::vector<std::string>{dir.Path("src.bin"), "--start", "0", "--size", "4", "--output",
                                   dir.Path("out"), "--dry-run"}}) {
        const test::Outcome got = test::Run(cli, args);
        EXPECT_EQ(got.exitCode, 0) << args.front() << ": " << got.err;
        EXPECT_NE(got.out.find('\n'), std::string::npos) << args.front();
        EXPECT_EQ(got.out.find('\r'), std::string::npos) << args.front() << " wrote a CR";
    }
}

TEST_F(WindowsCli, NullDeviceIsWrittenInPlace) {
    for (const char* device : {"NUL", "nul", "\\\\.\\NUL"}) {
        const test::Outcome got = Cut("src.bin", device, dir.Root());
        EXPECT_EQ(got.exitCode, 0) << device << ": " << got.err;
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"src.bin"});
}

// The manifest of a program beside this one (resource 1 of type
// RT_MANIFEST), and whether it carries the program's icon.
struct ProgramResources {
    std::string manifest;
    bool icon = false;
};

ProgramResources ResourcesOf(const std::string& program) {
    ProgramResources found;
    HMODULE image = LoadLibraryExW(Wide(test::ProgramBeside(program)).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE);
    if (image == nullptr)
        return found;
    if (HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
        found.manifest.assign(static_cast<const char*>(LockResource(LoadResource(image, manifest))),
                              SizeofResource(image, manifest));
    if (HICON icon = static_cast<HICON>(LoadImageW(image, L"MAINICON", IMAGE_ICON, 32, 32, 0))) {
        found.icon = true;
        DestroyIcon(icon);
    }
    FreeLibrary(image);
    return found;
}

// The supportedOS lines of a manifest, in order.
std::vector<std::string> SupportedSystems(const std::string& manifest) {
    std::vector<std::string> ids;
    for (std::size_t at = manifest.find("<supportedOS Id=\""); at != std::string::npos;
         at = manifest.find("<supportedOS Id=\"", at + 1))
        ids.push_back(manifest.substr(at, manifest.find('>', at) - at));
    return ids;
}

// bytecarve-cli.exe carries the program's icon, and a manifest: it runs as
// the user who starts it and names the Windows versions it is made for, the
// window's.
TEST(WindowsCliProgram, CarriesTheIconAndAManifest) {
    const ProgramResources cli = ResourcesOf("bytecarve-cli");
    EXPECT_TRUE(cli.icon);
    EXPECT_NE(
        cli.manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"),
        std::string::npos)
        << cli.manifest;
    const std::vector<std::string> systems = SupportedSystems(cli.manifest);
    EXPECT_EQ(systems.size(), 4u) << cli.manifest;
    EXPECT_EQ(systems, SupportedSystems(ResourcesOf("bytecarve").manifest));
}

// Wine shows Linux's /dev/full as drive Z:; a write there fails like a
// full disk.
TEST_F(WindowsCli, FullDeviceIsAWriteError) {
    if (!UnderWine())
        GTEST_SKIP() << "Z:\\dev\\full exists only under Wine";
    const test::Outcome got = Cut(dir.Path("src.bin"), "Z:\\dev\\full");
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_TRUE(StartsWith(got.err, "bytecarve-cli: cannot write Z:\\dev\\full: ")) << got.err;
    EXPECT_TRUE(EndsWith(got.err, " may hold part of the block\n")) << got.err;
}

} // namespace
} // namespace bytecarve
