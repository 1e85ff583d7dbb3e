#pragma once
// The register list as a view of decoded rows: row i shows register i in five columns, "Data",
// "Info", "HEX", "Address" and "Notes".

#include "meter/Decoder.h"
#include "platform/Controls.h"

namespace orven::app {

// Sets rows 0..41 from `rows`, one after the other, each as a row created anew (see
// ReportList::setRow); the Info cell stays empty where the row has no Info text.
void showRows(platform::ReportList& list, const meter::RegisterRows& rows);

}  // namespace orven::app
