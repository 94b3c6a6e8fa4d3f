#include "WindowLogic.h"

#include "CutBlock.h"
#include "FileSystem.h"
#include "KeyFilter.h"
#include "NumberText.h"

namespace bytecarve {

namespace {

// Shows the busy pointer for the life of a scope, also when it is left by
// an exception.
class BusyScope {
public:
    explicit BusyScope(WindowFace& face) : face_(face) { face_.BeginBusy(); }
    ~BusyScope() { face_.EndBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    WindowFace& face_;
};

// The length of a UTF-8 text in UTF-16 code units, the unit in which the
// window's fields count their characters.
std::size_t Utf16Length(const std::string& text) {
    std::size_t length = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            length += byte >= 0xF0 ? 2 : 1; // a 4-byte sequence needs a surrogate pair
    }
    return length;
}

} // namespace

CarveWindowLogic::CarveWindowLogic(WindowFace& face, std::unique_ptr<TMemoryStream>& source)
    : face_(face), source_(source) {}

void CarveWindowLogic::FormCreate() {
    source_ = std::make_unique<TMemoryStream>();
}

void CarveWindowLogic::Open() {
    std::string path;
    if (!face_.AskPathToOpen("*.*", path))
        return;
    face_.SetFieldText(WindowField::SourcePath, path);
    if (!FileExists(path))
        return;
    BusyScope busy(face_);
    // The load empties the buffer first and fills the memory it already has
    // when that is large enough, which is much cheaper than fresh memory.
    source_->LoadFromFile(path);
    const std::int64_t size = source_->Size();
    face_.AppendLog("Open a file: " + path);
    face_.AppendLog("Size :" + FormatDecimal(size) + "    Hex is : " + FormatHex(size, 8));
}

void CarveWindowLogic::Save() {
    // The block is a view of the source's bytes, not a copy: the source
    // cannot change before the write, and a cancelled dialog costs nothing.
    TMemoryStream BlockStream;
    BlockRange range;
    {
        BusyScope busy(face_);
        range = CutBlock(*source_, face_.FieldText(WindowField::StartAddress),
                         face_.FieldText(WindowField::EndAddress),
                         face_.FieldText(WindowField::DataSize), BlockStream);
    }
    if (!range.Accepted) {
        face_.ShowMessage(range.Refusal);
        return;
    }
    std::string path;
    if (!face_.AskPathToSave(saveFileName_, path))
        return;
    saveFileName_ = path;
    {
        BusyScope busy(face_);
        BlockStream.SaveToFile(path);
    }
    face_.SetFieldText(WindowField::DestinationPath, path);
}

void CarveWindowLogic::Exit() {
    source_.reset();
    face_.CloseWindow();
}

void CarveWindowLogic::Clear() {
    face_.ClearField(WindowField::StartAddress);
    face_.ClearField(WindowField::EndAddress);
    face_.ClearField(WindowField::DataSize);
}

char32_t CarveWindowLogic::AddressKey(WindowField field, char32_t key) const {
    return FilterAddressKey(key, Utf16Length(face_.FieldText(field)));
}

} // namespace bytecarve
