#include "viewer/core/QueryCriteria.h"

#include <charconv>

#include "common/SolarHijri.h"

namespace varnel {

namespace {

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string foldedKey(std::string_view value) {
    std::string key(value);
    for (char& c : key)
        c = foldAscii(c);
    return key;
}

}  // namespace

bool TextEqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

bool MatchesCriteria(const ConnectionRecord& record, const QueryCriteria& criteria) {
    if (criteria.UsePeriod) {
        // Written so that a NaN start time fails both comparisons.
        if (!(record.StartTime >= criteria.PeriodStart && record.StartTime <= criteria.PeriodEnd))
            return false;
    }
    if (criteria.UseUsername &&
        !TextEqualsIgnoringAsciiCase(record.Username.text(), criteria.Username))
        return false;
    if (criteria.UseConnectionName &&
        !TextEqualsIgnoringAsciiCase(record.ConnectionName.text(), criteria.ConnectionName))
        return false;
    if (criteria.UseDeviceName &&
        !TextEqualsIgnoringAsciiCase(record.DeviceName.text(), criteria.DeviceName))
        return false;
    if (criteria.UseDeviceType &&
        !TextEqualsIgnoringAsciiCase(record.DeviceType.text(), criteria.DeviceType))
        return false;
    if (criteria.UsePhoneNumber &&
        !TextEqualsIgnoringAsciiCase(record.PhoneNumber.text(), criteria.PhoneNumber))
        return false;
    if (criteria.UsePhonePrefix) {
        const std::string_view number = record.PhoneNumber.text();
        if (criteria.PhonePrefix.empty() || !number.starts_with(criteria.PhonePrefix))
            return false;
    }
    return true;
}

InvalidIntegerError::InvalidIntegerError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value") {}

bool TextToInteger(std::string_view text, std::int32_t& value) {
    std::string_view digits = text;
    // from_chars takes a minus sign but no plus sign.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-')
            return false;
    }
    if (digits.empty())
        return false;
    std::int32_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (error != std::errc() || end != digits.data() + digits.size())
        return false;
    value = parsed;
    return true;
}

DateTime HijriFieldsToDate(std::string_view year, std::string_view month, std::string_view day) {
    const auto convert = [](std::string_view text) {
        std::int32_t value = 0;
        if (!TextToInteger(text, value))
            throw InvalidIntegerError(text);
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
    };
    const std::uint16_t d = convert(day);
    const std::uint16_t m = convert(month);
    const std::uint16_t y = convert(year);
    return EncodeHijriDate(y, m, d);
}

bool DistinctTextList::add(std::string_view value) {
    if (!m_foldedKeys.insert(foldedKey(value)).second)
        return false;
    m_values.emplace_back(value);
    return true;
}

bool DistinctTextList::contains(std::string_view value) const {
    return m_foldedKeys.count(foldedKey(value)) != 0;
}

}  // namespace varnel
