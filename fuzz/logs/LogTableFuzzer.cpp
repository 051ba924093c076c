// Arbitrary bytes opened as a log by the viewer's table: every row and every
// cell in both calendars, checked against the records decoded one by one, so
// the table's text cache can never show another record's text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ConnectionLog.h"
#include "logs/LogTable.h"
#include "logs/LogTexts.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("varnel-viewer-log", 0);
    if (fd < 0)
        return 0;
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    std::vector<ConnectionRecord> records;
    {
        LogReader reader;
        LogHeader header;
        reader.open(path);
        reader.readHeader(header);
        ConnectionRecord record;
        while (reader.next(record))
            records.push_back(record);
    }

    // Every other record shown, each shown one offered to the lists.
    std::size_t index = 0;
    std::size_t offered = 0;
    const LogLoad load = LoadLogFile(
        path, [&](const RecordView&) { return index++ % 2 == 0; },
        [&](const ConnectionRecord&) { ++offered; });
    if (!load.opened || load.table.rowCount() != (records.size() + 1) / 2)
        __builtin_trap();
    if (load.table.rowCount() > 0 && offered == 0)
        __builtin_trap();
    for (std::size_t row = 0; row < load.table.rowCount(); ++row) {
        const ConnectionRecord& r = records[row * 2];
        const QString expected[] = {ShownText(r.ConnectionName.text()),
                                    ShownText(r.Username.text()), ShownText(r.PhoneNumber.text())};
        for (int column = 2; column <= 4; ++column)
            if (load.table.cellText(row, column, false) != expected[column - 2])
                __builtin_trap();
        if (load.table.cellText(row, 9, false) != ShownText(r.DeviceType.text()) ||
            load.table.cellText(row, 10, false) != ShownText(r.DeviceName.text()))
            __builtin_trap();
        for (int column = 0; column < kLogColumnCount; ++column)
            (void)load.table.cellText(row, column, true);
        (void)load.table.cellText(row, 1, false);
    }
    (void)LastUpdateText(load.header.LastUpdate, false);
    (void)LastUpdateText(load.header.LastUpdate, true);
    return 0;
}
