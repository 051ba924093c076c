#pragma once

// What a test tells the stand-in rasapi32.dll, looked up with GetProcAddress
// so that a test run against Wine's own rasapi32 finds them missing and says so.

#include <windows.h>

#include <ras.h>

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
