// The window's commands through a fake face: what each shows, asks, writes
// and keeps, on every path of Open and Save, without a display.

#include "WindowLogic.h"
#include "BlockRange.h"
#include "Exceptions.h"
#include "TempDir.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace bytecarve::test {
namespace {

using F = WindowField;

// Records what the logic does to the window and answers its dialogs from
// a script; a dialog nobody scripted counts as a failure and is cancelled.
class FakeFace : public WindowFace {
public:
    std::map<F, std::string> fields{{F::SourcePath, " Open File Name"},
                                    {F::DestinationPath, " Save File Name"}};
    std::vector<F> cleared;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    std::deque<std::optional<std::string>> openAnswers, saveAnswers; // nullopt: cancel
    std::vector<std::string> openStarts, saveStarts;
    std::function<void()> whileSaveDialogIsUp = [] {};
    int busy = 0;
    bool closed = false;

    std::string FieldText(F field) const override {
        const auto found = fields.find(field);
        return found == fields.end() ? std::string() : found->second;
    }
    void SetFieldText(F field, const std::string& text) override { fields[field] = text; }
    void ClearField(F field) override {
        cleared.push_back(field);
        fields[field].clear();
    }
    void AppendLog(const std::string& line) override { log.push_back(line); }
    void ShowMessage(const std::string& text) override {
        EXPECT_EQ(busy, 0) << "a box under the busy pointer";
        messages.push_back(text);
    }
    bool AskPathToOpen(const std::string& start, std::string& path) override {
        openStarts.push_back(start);
        return Answer(openAnswers, path);
    }
    bool AskPathToSave(const std::string& start, std::string& path) override {
        saveStarts.push_back(start);
        whileSaveDialogIsUp();
        return Answer(saveAnswers, path);
    }
    void BeginBusy() override { ++busy; }
    void EndBusy() override { --busy; }
    void CloseWindow() override { closed = true; }

private:
    bool Answer(std::deque<std::optional<std::string>>& answers, std::string& path) {
        EXPECT_EQ(busy, 0) << "a dialog under the busy pointer";
        if (answers.empty()) {
            ADD_FAILURE() << "a dialog nobody expected";
            return false;
        }
        const std::optional<std::string> answer = answers.front();
        answers.pop_front();
        if (answer)
            path = *answer;
        return answer.has_value();
    }
};

class WindowLogic : public testing::Test {
protected:
    void SetUp() override { logic.FormCreate(); }
    void TearDown() override { EXPECT_EQ(face.busy, 0) << "busy pointer left on"; }

    // Opens a file of the given bytes through the open dialog.
    std::string OpenFile(const Bytes& bytes, const std::string& name = "source.bin") {
        const std::string path = dir.Path(name);
        WriteBytes(path, bytes);
        face.openAnswers.push_back(path);
        logic.Open();
        return path;
    }
    void SetRange(const std::string& start, const std::string& end, const std::string& size) {
        face.fields[F::StartAddress] = start;
        face.fields[F::EndAddress] = end;
        face.fields[F::DataSize] = size;
    }
    Bytes Source() const { return Bytes(source->Memory(), source->Memory() + source->Size()); }

    TempDir dir;
    FakeFace face;
    std::unique_ptr<TMemoryStream> source;
    CarveWindowLogic logic{face, source};
};

// --- Buffer life and Open ---------------------------------------------------

TEST_F(WindowLogic, FormCreateMakesAnEmptyBufferAndExitReleasesItAndCloses) {
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Size(), 0);
    logic.Exit();
    EXPECT_EQ(source, nullptr);
    EXPECT_TRUE(face.closed);
}

TEST_F(WindowLogic, OpenLoadsTheFileAndLogsItsPathAndSize) {
    const std::string first = OpenFile(Pattern(300));
    const std::string second = OpenFile(Pattern(5), "second.bin");
    EXPECT_EQ(face.openStarts, (std::vector<std::string>{"*.*", "*.*"}));
    EXPECT_EQ(face.fields[F::SourcePath], second);
    EXPECT_EQ(Source(), Pattern(5));
    EXPECT_EQ(source->Position(), 0);
    EXPECT_EQ(face.log,
              (std::vector<std::string>{"Open a file: " + first, "Size :300    Hex is : 0000012C",
                                        "Open a file: " + second, "Size :5    Hex is : 00000005"}));
}

TEST_F(WindowLogic, OpenThatFindsNoFileShowsThePathAndKeepsEverythingElse) {
    OpenFile(Pattern(40));
    const std::vector<std::string> logBefore = face.log;
    std::filesystem::create_directory(dir.Path("folder"));
    for (const std::string name : {"missing", "folder"}) {
        face.openAnswers.push_back(dir.Path(name));
        logic.Open();
        EXPECT_EQ(face.fields[F::SourcePath], dir.Path(name)) << name;
        EXPECT_EQ(face.log, logBefore) << name;
        EXPECT_EQ(Source(), Pattern(40)) << name;
    }
}

TEST_F(WindowLogic, CancelledOpenChangesNothing) {
    const std::string path = OpenFile(Pattern(40));
    const std::vector<std::string> logBefore = face.log;
    face.openAnswers.push_back(std::nullopt);
    logic.Open();
    EXPECT_EQ(face.fields[F::SourcePath], path);
    EXPECT_EQ(face.log, logBefore);
    EXPECT_EQ(Source(), Pattern(40));
}

TEST_F(WindowLogic, FailedLoadShowsThePathEmptiesTheBufferAndLogsNothing) {
    OpenFile(Pattern(40));
    const std::vector<std::string> logBefore = face.log;
    const std::string tooLarge = dir.Path("two-gibibytes");
    MakeSparseFile(tooLarge, std::uint64_t{1} << 31);
    face.openAnswers.push_back(tooLarge);
    EXPECT_THROW(logic.Open(), EStreamError);
    EXPECT_EQ(face.fields[F::SourcePath], tooLarge);
    EXPECT_EQ(face.log, logBefore);
    EXPECT_EQ(source->Size(), 0);
}

// --- Save -------------------------------------------------------------------

// Resident memory of this process, in KiB.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The block is a view of the source: with the save dialog up, the process
// holds the source and next to nothing besides; the next Open of a file no
// larger fills the same memory again.
TEST_F(WindowLogic, SaveCopiesNothingAndTheNextOpenReusesTheSourcesMemory) {
    const Bytes bytes = Pattern(std::size_t{48} << 20);
    OpenFile(bytes);
    const std::uint8_t* memory = source->Memory();
    SetRange("100", "", "2000000"); // 32 MiB
    long before = 0, during = 0;
    face.whileSaveDialogIsUp = [&] { during = ResidentKiB(); };
    face.saveAnswers = {std::nullopt, dir.Path("block")};
    before = ResidentKiB();
    logic.Save();
    EXPECT_LT(during - before, 4096) << "KiB more while the cancelled dialog was up";
    logic.Save();
    EXPECT_LT(during - before, 4096) << "KiB more while the dialog was up";
    EXPECT_EQ(ReadBytes(dir.Path("block")),
              Bytes(bytes.begin() + 0x100, bytes.begin() + 0x100 + (32 << 20)));
    EXPECT_EQ(Source(), bytes);
    OpenFile(Pattern(std::size_t{20} << 20), "smaller.bin");
    EXPECT_EQ(source->Memory(), memory);
    EXPECT_EQ(Source(), Pattern(std::size_t{20} << 20));
}

TEST_F(WindowLogic, SaveWritesTheBlockAndShowsItsPath) {
    const Bytes bytes = Pattern(512);
    OpenFile(bytes);
    const std::vector<std::string> logBefore = face.log;
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        const char* size;
        std::size_t from, count;
    };
    const Case cases[] = {
        {"start and size", "10", "", "20", 0x10, 0x20},
        {"start and end, inclusive", "10", "1F", "", 0x10, 0x10},
        {"end decides over size", "0", "0", "100", 0, 1},
        {"block ends at the last byte", "1F0", "", "10", 0x1F0, 0x10},
        {"whole source", "0", "", "200", 0, 512},
    };
    for (const Case& c : cases) {
        SetRange(c.start, c.end, c.size);
        const std::string dest = dir.Path(std::string("block ") + c.name);
        face.saveAnswers.push_back(dest);
        logic.Save();
        EXPECT_EQ(ReadBytes(dest), Bytes(bytes.begin() + c.from, bytes.begin() + c.from + c.count))
            << c.name;
        EXPECT_EQ(face.fields[F::DestinationPath], dest) << c.name;
    }
    EXPECT_TRUE(face.messages.empty());
    EXPECT_EQ(face.log, logBefore);
    EXPECT_EQ(Source(), bytes);
}

TEST_F(WindowLogic, StartOf80000000WithSizeZeroSavesAnEmptyFile) {
    OpenFile(Pattern(16));
    SetRange("80000000", "", "0");
    const std::string dest = dir.Path("empty");
    WriteBytes(dest, Pattern(9));
    face.saveAnswers.push_back(dest);
    logic.Save();
    EXPECT_TRUE(face.messages.empty());
    EXPECT_EQ(ReadBytes(dest), Bytes());
    EXPECT_EQ(face.fields[F::DestinationPath], dest);
}

TEST_F(WindowLogic, RefusedRangeShowsItsMessageAndAsksForNothing) {
    OpenFile(Pattern(16));
    struct Case {
        const char* start;
        const char* end;
        const char* size;
        const char* message;
    };
    const Case cases[] = {
        {"", "", "1", kMsgAddressMissing},
        {"10", "5", "", kMsgEndBeforeStart},
        {"0", "", "11", kMsgSizeTooLarge},
        {"8", "10", "", kMsgSizeTooLarge},
    };
    for (const Case& c : cases) {
        face.messages.clear();
        SetRange(c.start, c.end, c.size);
        logic.Save();
        EXPECT_EQ(face.messages, std::vector<std::string>{c.message}) << c.message;
    }
    EXPECT_TRUE(face.saveStarts.empty());
    EXPECT_EQ(face.fields[F::DestinationPath], " Save File Name");
}

TEST_F(WindowLogic, FailureBeforeTheDialogAsksForNothingAndKeepsEverything) {
    OpenFile(Pattern(16));
    struct Case {
        const char* name;
        const char* start;
        const char* size;
        std::string message;
    };
    const Case cases[] = {
        {"not hexadecimal", "1G", "1", "'0x1G' is not a valid integer value"},
        {"negative start", "FFFFFFFF", "1", "Stream read error"},
        {"negative size", "0", "FFFFFFFF", "Stream read error"},
    };
    for (const Case& c : cases) {
        SetRange(c.start, "", c.size);
        try {
            logic.Save();
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, c.message) << c.name;
        }
    }
    EXPECT_TRUE(face.saveStarts.empty());
    EXPECT_TRUE(face.messages.empty());
    EXPECT_EQ(face.fields[F::DestinationPath], " Save File Name");
    EXPECT_EQ(Source(), Pattern(16));
}

TEST_F(WindowLogic, CancelledSaveWritesNothingAndTheNextSaveAsksAgain) {
    OpenFile(Pattern(16));
    SetRange("0", "", "4");
    face.saveAnswers = {std::nullopt, std::nullopt};
    logic.Save();
    logic.Save();
    EXPECT_EQ(face.saveStarts, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(face.fields[F::DestinationPath], " Save File Name");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"source.bin"});
}

TEST_F(WindowLogic, FailedWriteKeepsTheFieldAndTheNextDialogStartsFromItsPath) {
    OpenFile(Pattern(16));
    SetRange("0", "", "4");
    const std::string good = dir.Path("good");
    const std::string unreachable = dir.Path("no-such-folder/block");
    face.saveAnswers = {good, unreachable, std::nullopt, good};
    logic.Save();
    try {
        logic.Save();
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, "Cannot create file " + unreachable);
    }
    EXPECT_EQ(face.fields[F::DestinationPath], good);
    logic.Save(); // cancelled: the start stays where it was
    logic.Save();
    EXPECT_EQ(face.saveStarts, (std::vector<std::string>{"", good, unreachable, unreachable}));
    EXPECT_EQ(ReadBytes(good), Bytes(Pattern(4)));
}

// --- Address fields ---------------------------------------------------------

TEST_F(WindowLogic, ClearEmptiesTheThreeAddressFieldsInOrderAndNothingElse) {
    const std::string path = OpenFile(Pattern(16));
    SetRange("1", "2", "3");
    logic.Clear();
    EXPECT_EQ(face.cleared, (std::vector<F>{F::StartAddress, F::EndAddress, F::DataSize}));
    EXPECT_EQ(face.fields[F::SourcePath], path);
    EXPECT_EQ(face.fields[F::DestinationPath], " Save File Name");
    EXPECT_EQ(face.log.size(), 2u);
    EXPECT_EQ(Source(), Pattern(16));
}

TEST_F(WindowLogic, AddressKeyMeasuresTheFieldsOwnTextInUtf16Units) {
    struct Case {
        const char* name;
        std::string text;
        char32_t key;
        char32_t passed;
    };
    const Case cases[] = {
        {"seven digits take an eighth", "1234567", U'8', U'8'},
        {"eight digits take no ninth", "12345678", U'9', 0},
        {"Backspace passes a full field", "12345678", U'\b', U'\b'},
        {"seven accented letters count seven", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", U'a',
         U'a'},
        {"four characters beyond the BMP count eight", "\U0001F600\U0001F600\U0001F600\U0001F600",
         U'a', 0},
        {"a letter past f is dropped", "", U'g', 0},
    };
    for (const Case& c : cases) {
        face.fields[F::EndAddress] = c.text;
        EXPECT_EQ(logic.AddressKey(F::EndAddress, c.key), c.passed) << c.name;
        EXPECT_EQ(logic.AddressKey(F::StartAddress, U'1'), U'1') << c.name << ": other field";
    }
}

} // namespace
} // namespace bytecarve::test
