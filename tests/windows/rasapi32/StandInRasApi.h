#pragma once

// What a test tells the stand-in rasapi32.dll, looked up with GetProcAddress
// so that a test run against Wine's own rasapi32 finds them missing and says so.

#include <windows.h>

#include <ras.h>

// The environment variable naming the stand-in's state file: UTF-8 text, read
// again at every call of the remote-access API, one connection a section:
//
//   [connection]
//   handle = 4112          the HRASCONN; a new connection takes a new one
//   name = Home ISP        the phone-book entry
//   device-type = modem
//   device-name = COM3
//   phone = 5551234        the number dialled (RasGetConnectStatus)
//   entry-phone = 5551234  the entry's own number; the dialled one when missing
//   user = alice           the entry's user (RasGetEntryDialParams)
//   state = connected      dialling, authenticating, connected, disconnected
//   sent = 5000            bytes since it came up, 64-bit; RAS_STATS keeps 32
//   received = 90000
//   speed = 56000          bits per second
//   duration = 15000       milliseconds since it came up
//
// The keys of the simulated service's files are the same, so one file
// describes one connection to both. While the variable is set, the file
// alone says what is up: a connection missing from it has ended, and its
// handle is stale.
inline constexpr wchar_t kStateFileVariable[] = L"VARNEL_RAS_STANDIN_STATE";

extern "C" {
// Forgets every connection and phone-book entry.
using StandInRasResetFn = void(WINAPI*)();
// A connection made from phone-book entry `entry` (created when new, with
// `entryNumber` and `user`), connected, dialled with `dialledNumber` (may be
// empty: then the status has no number). Returns its handle.
using StandInRasConnectFn = HRASCONN(WINAPI*)(const wchar_t* entry, const wchar_t* deviceType,
                                              const wchar_t* deviceName,
                                              const wchar_t* dialledNumber,
                                              const wchar_t* entryNumber, const wchar_t* user);
using StandInRasSetStateFn = BOOL(WINAPI*)(HRASCONN connection, RASCONNSTATE state);
// Totals since the connection came up; RAS_STATS reports them in 32 bits.
using StandInRasSetCountersFn = BOOL(WINAPI*)(HRASCONN connection, ULONGLONG sent,
                                              ULONGLONG received, DWORD bps, DWORD durationMs);
// The connection ends; its handle goes stale and is never given out again.
using StandInRasHangUpFn = BOOL(WINAPI*)(HRASCONN connection);
// The next time a listing answers ERROR_BUFFER_TOO_SMALL, a connection from
// `entry` comes up right after, as one may on a real machine.
using StandInRasConnectDuringNextListingFn = void(WINAPI*)(const wchar_t* entry);
}
