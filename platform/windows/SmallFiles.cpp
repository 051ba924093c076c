#include "platform/SmallFiles.h"

#include <windows.h>

#include <algorithm>

#include "platform/FileDescriptor.h"
#include "platform/windows/WideText.h"

namespace varnel {

namespace {

// ReadFile and WriteFile take a DWORD count; larger requests go in pieces.
constexpr std::size_t kLargestPiece = 1u << 30;

DWORD pieceOf(std::size_t size) {
    return static_cast<DWORD>(std::min(size, kLargestPiece));
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit,
                                         OverLimit overLimit) {
    const std::wstring widePath = WideFromUtf8(path);
    if (widePath.empty())
        return std::nullopt;
    // Others may go on writing, renaming or deleting the file while it is read.
    const FileDescriptor file(::CreateFileW(
        widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; a pipe or a
    // console would block or wait for a user.
    if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK)
        return std::nullopt;
    const bool refuse = overLimit == OverLimit::Refuse;
    if (refuse) {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file.get(), &size) ||
            static_cast<std::uint64_t>(size.QuadPart) > limit)
            return std::nullopt;
    }
    // A refused file is read one byte past the limit, to see that it grew.
    const std::size_t wanted = refuse ? limit + 1 : limit;
    std::string text(wanted, '\0');
    text.resize(ReadAll(file.get(), text.data(), wanted));
    if (refuse && text.size() > limit)
        return std::nullopt;
    return text;
}

std::size_t ReadAllAt(NativeFile fd, void* data, std::size_t size, std::uint64_t offset) {
    char* next = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED where = at(offset + done);
        DWORD got = 0;
        // At the end of the file ReadFile fails with ERROR_HANDLE_EOF; either way
        // the readable part ends here.
        if (!::ReadFile(fd, next + done, pieceOf(size - done), &got, &where) || got == 0)
            break;
        done += got;
    }
    return done;
}

std::size_t ReadAll(NativeFile fd, void* data, std::size_t size) {
    char* next = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        DWORD got = 0;
        if (!::ReadFile(fd, next + done, pieceOf(size - done), &got, nullptr) || got == 0)
            break;
        done += got;
    }
    return done;
}

bool WriteAll(NativeFile fd, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(fd, next, pieceOf(size), &written, nullptr) || written == 0)
            return false;
        next += written;
        size -= written;
    }
    return true;
}

bool WriteAllAt(NativeFile fd, const void* data, std::size_t size, std::int64_t offset) {
    if (offset < 0)
        return false;
    // A write at an offset moves a synchronous handle's position on Windows;
    // the contract is that the position stays where it was.
    LARGE_INTEGER position{};
    const LARGE_INTEGER none{};
    const bool knowsPosition = ::SetFilePointerEx(fd, none, &position, FILE_CURRENT) != 0;
    const char* next = static_cast<const char*>(data);
    auto where = static_cast<std::uint64_t>(offset);
    bool ok = true;
    while (size > 0) {
        OVERLAPPED overlapped = at(where);
        DWORD written = 0;
        if (!::WriteFile(fd, next, pieceOf(size), &written, &overlapped) || written == 0) {
            ok = false;
            break;
        }
        next += written;
        size -= written;
        where += written;
    }
    if (knowsPosition)
        ::SetFilePointerEx(fd, position, nullptr, FILE_BEGIN);
    return ok;
}

}  // namespace varnel
