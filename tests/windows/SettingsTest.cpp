// The monitor's settings on Windows: in the registry, where the installer and
// an administrator's policy put them, under the same keys as the Linux file.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "common/DateTime.h"
#include "monitor/core/MonitorSettings.h"

using namespace varnel;

namespace {

constexpr const wchar_t* kKey = L"Software\\Brevane\\Varnel";

std::optional<std::wstring> RegistryText(const wchar_t* name) {
    wchar_t value[256] = {};
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

TEST(RegistrySettings, LimitWarningsAreValuesUnderTheUsersKey) {
    MonitorSettings settings;
    const DateTime month = EncodeDate(2026, 3, 21);
    ASSERT_TRUE(settings.writeLimitWarnings({month, 80}));
    EXPECT_EQ(RegistryText(L"limitwarnedmonth"), L"2026-03-21");
    EXPECT_EQ(MonitorSettings().readLimitWarnings(), (LimitWarnings{month, 80}));

    ASSERT_TRUE(settings.writeLimitWarnings({}));
    EXPECT_EQ(RegistryText(L"limitwarnedmonth"), std::nullopt);
    EXPECT_EQ(MonitorSettings().readLimitWarnings(), LimitWarnings{});
}

}  // namespace
