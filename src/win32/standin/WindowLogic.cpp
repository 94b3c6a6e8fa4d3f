#include "WindowLogic.h"

#include "BlockRange.h"
#include "Exceptions.h"
#include "KeyFilter.h"
#include "NumberText.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace bytecarve {

namespace {

std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    return wide;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

void CarveWindowLogic::FormCreate() {
    source_ = std::make_unique<std::vector<std::uint8_t>>();
}

void CarveWindowLogic::Open() {
    std::string path;
    if (!face_.AskPathToOpen("*.*", path))
        return;
    face_.SetFieldText(WindowField::SourcePath, path);
    if (!FileExists(path))
        return;
    source_->clear();
    std::ifstream in(std::filesystem::path(Wide(path)), std::ios::binary);
    if (!in)
        throw EFOpenError(path);
    source_->assign(std::istreambuf_iterator<char>(in), {});
    const auto size = static_cast<std::int64_t>(source_->size());
    face_.AppendLog("Open a file: " + path);
    face_.AppendLog("Size :" + FormatDecimal(size) + "    Hex is : " + FormatHex(size, 8));
}

void CarveWindowLogic::Save() {
    const BlockRange range = ResolveBlockRange(
        face_.FieldText(WindowField::StartAddress), face_.FieldText(WindowField::EndAddress),
        face_.FieldText(WindowField::DataSize), static_cast<std::int64_t>(source_->size()));
    if (!range.Accepted) {
        face_.ShowMessage(range.Refusal);
        return;
    }
    if (range.StartAddr < 0 || range.DataSize < 0)
        throw EReadError();
    const auto first = source_->begin() + range.StartAddr;
    const std::vector<std::uint8_t> block(first, first + range.DataSize);
    std::string path;
    if (!face_.AskPathToSave(saveFileName_, path))
        return;
    saveFileName_ = path;
    std::ofstream out(std::filesystem::path(Wide(path)), std::ios::binary | std::ios::trunc);
    if (!out)
        throw EFCreateError(path);
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
    out.close();
    if (!out)
        throw EWriteError();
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
    return FilterAddressKey(key, Wide(face_.FieldText(field)).size());
}

} // namespace bytecarve
