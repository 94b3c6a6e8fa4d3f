#include "ShowRequest.h"

#include <gtest/gtest.h>

namespace bytecarve {
namespace {

TEST(WindowStateForShowRequest, MapsOnlyMaximisedAndMinimisedWithoutActivation) {
    using S = InitialWindowState;
    const std::pair<int, S> cases[] = {
        {0, S::Normal},  {1, S::Normal},  {2, S::Normal},    {3, S::Maximized}, {4, S::Normal},
        {5, S::Normal},  {6, S::Normal},  {7, S::Minimized}, {8, S::Normal},    {9, S::Normal},
        {10, S::Normal}, {11, S::Normal}, {-1, S::Normal},
    };
    for (const auto& [request, state] : cases)
        EXPECT_EQ(WindowStateForShowRequest(request), state) << "request " << request;
}

} // namespace
} // namespace bytecarve
