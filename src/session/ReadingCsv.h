#pragma once
// Readings as CSV, the one form every front end writes: a reading's registers one row each
// (`read --format csv`, the window's "Save as CSV"), and a log of readings one line each
// (`watch`, the window's log). Fields are quoted as RFC 4180 asks; lines end with "\n".

#include <span>
#include <string>
#include <string_view>

#include "meter/Decoder.h"
#include "platform/WallClock.h"

namespace orven::session {

// ISO 8601 local time with milliseconds and the UTC offset: "2026-12-22T14:03:07.250+01:00".
std::string isoTime(const platform::LocalTime& time);

// `text` as one CSV field: quoted, with its quotes doubled, when it holds a comma, a quote, a
// line break or a leading or trailing blank; as it is otherwise.
std::string csvField(std::string_view text);

// The scaled value as a number text ("12.5", "-3"), or empty where it is absent.
std::string valueText(const meter::RegisterRow& row);

// One row per register of `registers` (addresses 0..41):
//   time,address,name,raw,value,unit,text
std::string readingHeader();
std::string readingRows(const platform::LocalTime& time, const meter::RegisterRows& rows,
                        std::span<const int> registers);

// A log of readings: the column "time", then one per register titled by its address as the list
// shows it and its unit in brackets ("0x0003 [V]"; without a unit the address alone).
std::string logHeader(std::span<const int> registers);
// One reading: its time, then each register's scaled value where it has one, else its Info text.
std::string logLine(const platform::LocalTime& time, const meter::RegisterRows& rows,
                    std::span<const int> registers);

}  // namespace orven::session
