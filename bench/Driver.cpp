// The window's Open and Save as whole processes for `make bench`: the same
// calls the window makes (CarveWindowLogic), through a face whose dialogs
// answer from the command line.
//
//   bench-driver open SOURCE
//       opens SOURCE and exits.
//   bench-driver save SOURCE START SIZE DEST
//       opens SOURCE, prints "ready", waits for a line on standard input,
//       then saves SIZE bytes from START (hexadecimal, as typed into the
//       fields) to DEST and exits: the harness times from its line to the
//       exit, so the Open is not part of the Save's time.
//   bench-driver hold SOURCE
//       opens SOURCE, prints "ready", waits for a line on standard input and
//       exits: the machine as it is while the window holds a source, in
//       which the Save rows run their yardstick.
//   bench-driver touch MIB
//       takes MIB MiB of fresh memory the way Open does and writes one byte
//       per page: what fresh memory alone costs on this machine.
//   bench-driver map FILE...
//       maps each FILE and its pages, prints "ready" and waits for a line on
//       standard input: while it waits, the files' cached pages are mapped,
//       which a virtual machine's reclaim of unmapped page cache (DAMON's
//       pageout on this machine kind) leaves alone. The harness maps every
//       program its rows run and the files they read, so that "files in the
//       page cache" holds for ours and the yardstick alike.
//
// Exit code 0 when the command did what it should, 1 otherwise.

#include "Exceptions.h"
#include "MemoryStream.h"
#include "PageMemory.h"
#include "ParallelWork.h"
#include "WindowLogic.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace bytecarve;

namespace {

class ScriptedFace : public WindowFace {
public:
    std::map<WindowField, std::string> fields;
    std::vector<std::string> log, messages;
    std::string openPath, savePath;

    std::string FieldText(WindowField field) const override {
        const auto found = fields.find(field);
        return found == fields.end() ? std::string() : found->second;
    }
    void SetFieldText(WindowField field, const std::string& text) override { fields[field] = text; }
    void ClearField(WindowField field) override { fields[field].clear(); }
    void AppendLog(const std::string& line) override { log.push_back(line); }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool AskPathToOpen(const std::string&, std::string& path) override {
        path = openPath;
        return true;
    }
    bool AskPathToSave(const std::string&, std::string& path) override {
        path = savePath;
        return true;
    }
    void BeginBusy() override {}
    void EndBusy() override {}
    void CloseWindow() override {}
};

int Usage() {
    std::fputs("usage: bench-driver open SOURCE | save SOURCE START SIZE DEST | hold SOURCE | "
               "touch MIB | map FILE...\n",
               stderr);
    return 2;
}

int Touch(std::int64_t mebibytes) {
    const std::int64_t size = mebibytes << 20;
    PageMemory memory(static_cast<std::size_t>(size));
    const bool touched = ForEachPiece(size, [&](std::int64_t offset, std::int64_t length) {
        for (std::int64_t at = 0; at < length; at += 4096)
            memory.Data()[offset + at] = 1;
        return true;
    });
    return touched ? 0 : 1;
}

// Maps each file whole and faults its pages in, then waits for the harness's
// line; the mappings end with the process.
int MapUntilTold(const std::vector<std::string>& files) {
    for (const std::string& name : files) {
        const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            std::perror(name.c_str());
            return 1;
        }
        if (st.st_size > 0 && mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                                   MAP_SHARED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
            std::perror(name.c_str());
            return 1;
        }
        close(fd);
    }
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "touch")
        return Touch(std::atoll(args[1].c_str()));
    if (args.size() >= 2 && args[0] == "map")
        return MapUntilTold({args.begin() + 1, args.end()});
    const bool open = args.size() == 2 && args[0] == "open";
    const bool hold = args.size() == 2 && args[0] == "hold";
    const bool save = args.size() == 5 && args[0] == "save";
    if (!open && !hold && !save)
        return Usage();
    ScriptedFace face;
    std::unique_ptr<TMemoryStream> source;
    CarveWindowLogic logic(face, source);
    face.openPath = args[1];
    try {
        logic.FormCreate();
        logic.Open();
        if (face.log.size() != 2)
            return 1;
        if (open)
            return 0;
        std::cout << "ready" << std::endl;
        std::string go;
        std::getline(std::cin, go);
        if (hold)
            return 0;
        face.fields[WindowField::StartAddress] = args[2];
        face.fields[WindowField::DataSize] = args[3];
        face.savePath = args[4];
        logic.Save();
    } catch (const Exception& e) {
        std::fprintf(stderr, "bench-driver: %s\n", e.Message.c_str());
        return 1;
    }
    return face.messages.empty() && face.FieldText(WindowField::DestinationPath) == args[4] ? 0 : 1;
}
