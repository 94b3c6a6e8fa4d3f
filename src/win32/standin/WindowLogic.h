#pragma once
// Stand-in for the shared window logic until it lands in the core: the same
// commands over a plain byte vector.

#include "WindowFace.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bytecarve {

class CarveWindowLogic {
public:
    explicit CarveWindowLogic(WindowFace& face) : face_(face) {}
    void FormCreate();
    void Open();
    void Save();
    void Exit();
    void Clear();
    char32_t AddressKey(WindowField field, char32_t key) const;

private:
    WindowFace& face_;
    std::unique_ptr<std::vector<std::uint8_t>> source_;
    std::string saveFileName_;
};

} // namespace bytecarve
