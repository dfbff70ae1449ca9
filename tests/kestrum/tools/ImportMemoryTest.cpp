// A million-line import as the real program runs it: it reads and writes the file a line at a
// time, so its peak memory stays within a bound that holds whatever the file's size, far
// below what the file's text held whole would take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "ToolRuns.h"
#include "kestrum/database/RelationTable.h"
#include "tests/kestrum/TestSupport.h"

namespace kestrum {
namespace {

using ::testing::HasSubstr;

// The bound, in KiB: the program itself (about 16 MiB for a small import), the stored rows it
// compares with (about 30 MiB for 900,000) and a batch of rows, with room to spare. Reading
// the file whole, as import once did, took over 400 MiB for such a file.
constexpr long kPeakBoundKiB = 100 * 1024;

TEST(ImportMemory, AMillionLinesStayWithinTheBound) {
#ifdef KESTRUM_SANITIZED
    GTEST_SKIP() << "under the address sanitizer the program's memory is its shadow and "
                    "quarantine as much as its own, so the bound measures nothing there";
#endif
    test::TempDir dir;
    const std::string db = (dir / "kestrum.db").string();
    SetUpDatabase({db, 5000}, *test::Codes());
    // 900,000 codes stored, every other one with another name; the file holds 1,000,000, so
    // the import compares with 900,000 rows, rewrites 450,000 and adds 100,000.
    OpenDatabase({db, 5000})
        ->Execute(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 899999) "
            "INSERT INTO p_qsgx SELECT printf('%06d', i), "
            "CASE WHEN i % 2 = 1 THEN '旧' ELSE '外孙' END || i, 'WS', 'QB' FROM n");
    const std::filesystem::path file = dir / "million.csv";
    {
        std::ofstream out(file, std::ios::binary);
        std::string text = "\xEF\xBB\xBFrelationcode,relationname,spell,fivestrokes\r\n";
        char code[8];
        for (int i = 0; i < 1000000; ++i) {
            std::snprintf(code, sizeof code, "%06d", i);
            text += code;
            text += ",外孙" + std::to_string(i) + ",WS,QB\r\n";
            if (text.size() > (1 << 20)) {
                out << text;
                text.clear();
            }
        }
        out << text;
    }
    ASSERT_GT(std::filesystem::file_size(file), 25u << 20);

    test::HostProcess import(dir.Path(), {"import", file.string(), "--database", db});
    const test::Outcome outcome = import.Wait();
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr(": 100000 added, 450000 changed, 450000 unchanged, 0 "
                                       "refused.\n"));
    std::cout << "import of 1,000,000 lines: peak resident memory " << import.PeakKiB()
              << " KiB (bound " << kPeakBoundKiB << " KiB)\n";
    RecordProperty("peak_kib", static_cast<int>(import.PeakKiB()));
    EXPECT_LT(import.PeakKiB(), kPeakBoundKiB);
}

}  // namespace
}  // namespace kestrum
