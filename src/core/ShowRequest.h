#pragma once
// How the main window first appears, from the show request the process was
// started with (the Windows SW_* codes; Linux passes none, so the default).

namespace bytecarve {

enum class InitialWindowState { Normal, Maximized, Minimized };

inline constexpr int kShowMaximized = 3;     // SW_SHOWMAXIMIZED
inline constexpr int kShowMinNoActivate = 7; // SW_SHOWMINNOACTIVE
inline constexpr int kShowDefault = 10;      // SW_SHOWDEFAULT

InitialWindowState WindowStateForShowRequest(int showRequest);

} // namespace bytecarve
