// The round trip through LibreOffice Calc on Windows: the Linux build runs it with Debian's
// Calc (SpreadsheetRoundTripTest.cpp); the Windows build, run under Wine, has no Calc.
#include <gtest/gtest.h>

TEST(SpreadsheetRoundTrip, ThroughLibreOfficeCalcNothingChangesAndNoFormulaRuns) {
    GTEST_SKIP() << "LibreOffice Calc is Debian's libreoffice-calc-nogui, a Linux program; "
                    "the Linux build runs this round trip";
}
